// The actions on a message's problem bits: return, warn, strip, lock.
#pragma once

#include "msg/message.hpp"

namespace kesp {

// Acts on every problem bit of the message in turn (returns, warnings inside the message
// or to the sending system's operator, stripped attributes), writes the message and
// logs each action; a looping message is only locked.
void act_on_problems(Message& m);
// Writes the message with the warning for a questionable origin (unknown, or down)
// when it has one, else unchanged.
void origin_step(Message& m);
// Locks a looping message: FLAGS LOK, the route-error tail line, read-only after.
void lock_message(Message& m);

} // namespace kesp
