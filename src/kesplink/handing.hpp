// What the two netmail areas' hand steps share (kesplink/cycle.cpp, kesplink/jam_cycle.cpp):
// the tests of a message that stays on this system, and the copy into the tosser's
// outbound folder.
#pragma once

#include <cstdint>
#include <string>

#include "msg/message.hpp"

namespace kesp {

// The tosser keeps its high-water mark in 1.msg and never packs that message.
constexpr std::uint32_t FIRST_PACKED_NUMBER = 2;

// Whether a FLAGS value holds the mailer's lock flag LOK among its words.
bool locked_flags(const std::string& flags);
// The destination of the message read into `m`: the INTL's when it has one (the tosser
// routes by it), else the header's in the main zone; the point from TOPT.
NetAddress final_destination(const Message& m);
// Writes `bytes` (a stored message with Local set and Sent clear) into the tosser's
// folder under the first free number from `next_number` on: whole under a temporary
// name, then numbered. The copy's path, or "" (reported on standard error) when the
// folder took nothing.
std::string hand_copy(const std::string& outbound_folder, std::uint32_t& next_number, const std::string& bytes);

} // namespace kesp
