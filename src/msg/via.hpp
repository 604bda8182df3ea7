// Via lines: one text per own address, in AkaList order. Each begins with CR and SOH
// ("\r\x01Via Kesp+ 2:280/1" or with ".point", then "@domain" when listed with one)
// and has no line end of its own.
#pragma once

#include <string>
#include <vector>

namespace kesp {

extern std::vector<std::string> via_list;

// Builds via_list from the settings' akas; false when the memory is not there (the
// caller ends the run: "make_vias: no memory").
bool make_vias();

} // namespace kesp
