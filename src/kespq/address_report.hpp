// kespq ADDRESS...: what the compiled nodelist says about each address.
#pragma once

#include <string>
#include <vector>

namespace kesp {

// Prints the report of each address on standard output; the exit code (kespq.hpp).
int kespq_lookup(const std::vector<std::string>& addresses);

} // namespace kesp
