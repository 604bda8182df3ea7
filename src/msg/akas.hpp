// The own addresses (akas) and the address-list tests.
#pragma once

#include <cstddef>

#include "config/settings.hpp"

namespace kesp {

// The own aka for mail to `address` (index into settings.akas; the Via line of the aka
// has the same index in via_list).
std::size_t choose_aka(const NetAddress& address);
// The aka at `index` of settings.akas; an all-zero address when there is none.
const NetAddress& aka_at(std::size_t index);
// Whether settings.allow names `address` (zone, then net or any, then node or any).
bool in_allow_list(const NetAddress& address);
bool in_address_list(const AddrPatternList& list, const NetAddress& address);
// Whether `address` lies in one of the configured point nets.
bool is_pointnet(const NetAddress& address);

} // namespace kesp
