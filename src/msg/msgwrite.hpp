// Writing messages: the canonical rewrite, returned messages, warning files.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"

namespace kesp {

// Writes the current message into its open handle from byte 0 in canonical layout,
// cuts the file behind the last byte and closes it. `warning` and `diag` may be null.
// The new file is composed in memory and its room on disk reserved first: when that
// room cannot be had the file stays exactly as it was, a '!' line naming it is logged
// and the result is false. Signals are held while the file is written and cut.
bool write_msg(const WarningText* warning, const char* diag);
void make_return(MsgEntry& entry);
void address_to_sysop();
// Creates the next free message file of the netmail folder (never replacing a file
// that exists) as message.handle and message.path. False, reported with an error box
// and a '!' log line, when no file can be created; the message then has no handle.
bool new_warning_file();
std::string substitute_vars(const std::string& line);
void domain_gate();
// A new MSGID serial: seconds << 4 with the low 4 bits of the processor clock.
std::uint32_t new_serial();

} // namespace kesp
