// Returned messages and warnings to a sending system's operator, made of the message in
// hand, and the MSGID serials of the messages this system makes.
#pragma once

#include <cstdint>
#include <string>

#include "msg/message.hpp"


namespace kesp {

// Turns the message into a return to its sender: addressed from the aka serving the
// origin (through the zone gate when listed), new MSGID, REPLY to the old one, the
// kludges and Via lines of the text made visible. Writes nothing.
void make_return(Message& m);
// Addresses the message (made by make_return) to the sysop of its origin as named in
// the node list (the boss's sysop for a point of another system).
void address_to_sysop(Message& m);
// A new MSGID serial: seconds << 4 with the low 4 bits of the processor clock, or one
// more than the last serial issued when that is not below it, so that every serial is
// greater than the one before, within a run and across runs. The last serial is kept
// in SERIAL_FILE in the index folder (written to SERIAL_TEMP, then renamed over it);
// when that file is missing or unreadable the clock alone decides.
std::uint32_t new_serial();
constexpr const char* SERIAL_FILE = "KESP_ID.SER";
constexpr const char* SERIAL_TEMP = "KESP_ID.NEW";
// Forgets the last serial of this process (for tests that fix the clock).
void reset_serials();

} // namespace kesp
