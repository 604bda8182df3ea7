// Origin and destination of the message under processing.
#pragma once

#include "msg/message.hpp"

namespace kesp {

// Settles message.orig, message.dest and the own aka, repairs the header and the
// kludges, and runs the delivery checks (run_checks) as its last step.
void resolve_addresses(MsgEntry& entry);

} // namespace kesp
