
#include "msg/message.hpp"
// Origin and destination of the message under processing.
#pragma once


namespace kesp {

// Settles message.orig, message.dest and the own aka, repairs the header and the
// kludges, and runs the delivery checks (run_checks) as its last step.
void resolve_addresses(MsgEntry& entry);

} // namespace kesp
