// The delivery checks: which problem bits a message gets.
#pragma once

#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"

namespace kesp {

// Sets the problem bits of the message (in m.entry.status) and takes the attributes
// that must not pass off its working header; logs the flags it mends.
void run_checks(Message& m);
// Whether the message may carry a file attach from its origin to its destination (own
// mail, the files_* lists).
bool attach_allowed(const Message& m);
// " in <list file>" for the nodelist that lists the zone of `address`, or "".
std::string zone_list_note(const NetAddress& address);

} // namespace kesp
