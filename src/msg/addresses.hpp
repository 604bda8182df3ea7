// Origin and destination of the message in hand.
#pragma once

#include "msg/message.hpp"

namespace kesp {

// Settles m.orig, m.dest and the own aka (with its Via line), and repairs the header
// and the kludges: everything before the delivery checks.
void resolve_addresses(Message& m);
// After the delivery checks: the INTL that forceintl asks for, when the message still
// has none (its origin zone is 0).
void force_intl(Message& m);

} // namespace kesp
