// kespq -m FILE.msg...: a stored message in readable form, and what kesp would decide
// for it. With a JAM netmail area (jampath), an operand of digits alone is the number
// of a message of the area: its JAM header and subfields, the stored form kesp reads
// it as, and the decision.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesp {

// Prints the report of each message file on standard output; the exit code (kespq.hpp).
int kespq_dump(const std::vector<std::string>& files);

// An attribute word as "0x0003 Private Crash": in hexadecimal, then each bit by name.
std::string attribute_text(std::uint16_t attribute);

} // namespace kesp
