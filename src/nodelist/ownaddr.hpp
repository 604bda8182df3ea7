// The own-address tests: is an address one of the system's own (the AkaList)?
#pragma once

#include "config/settings.hpp"

namespace kesp {

// `address` is one of the akas, all four numbers equal.
bool is_own_aka(const NetAddress& address);
// `address` is one of the akas or a point of one (zone, net and node equal).
bool is_own_node(const NetAddress& address);

} // namespace kesp
