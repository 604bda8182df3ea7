// kespq --check: the integrity of the compiled nodelist.
#pragma once

namespace kesp {

// Prints the report on standard output; the exit code (kespq.hpp).
int kespq_check();

} // namespace kesp
