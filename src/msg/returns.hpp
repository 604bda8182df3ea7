// Returned messages, warnings to a sending system's operator, warning files, and the
// warning texts' variables.
#pragma once

#include <cstdint>
#include <string>

#include "msg/message.hpp"


namespace kesp {

// Turns the current message into a return to its sender: addressed from the aka
// serving the origin (through the zone gate when listed), new MSGID, REPLY to the old
// one, the kludges and Via lines of the text made visible. Writes nothing.
void make_return(MsgEntry& entry);
// Addresses the current message to the sysop of its origin as named in the node list
// (the boss's sysop for a point of another system).
void address_to_sysop();
// Creates the next free message file of the netmail folder (never replacing a file
// that exists) as message.handle and message.path. False, reported with an error box
// and a '!' log line, when no file can be created; the message then has no handle.
bool new_warning_file();
// A warning-text line with "|" as line ends and the first of each $ variable filled
// from msg_texts.
std::string substitute_vars(const std::string& line);
// When origin and destination are listed in different domains and the message has no
// DOMAIN line: adds one and the "Domain gated" tail line, and makes the own aka the
// origin in the INTL and the header.
void domain_gate();
// A new MSGID serial: seconds << 4 with the low 4 bits of the processor clock.
std::uint32_t new_serial();

} // namespace kesp
