// kespq --config: what kesp makes of its configuration.
#pragma once

namespace kesp {

// Reads the configuration itself (a fault that ends kesp's run is reported, not fatal)
// and prints the report on standard output; the exit code (kespq.hpp).
int kespq_config();

} // namespace kesp
