// The actions on a message's problem bits: return, warn, strip, lock.
#pragma once

#include "msg/message.hpp"
#include "msg/store.hpp"

namespace kesp {

// Acts on every problem bit of the message in turn (returns, warnings inside the
// message or to the sending system's operator, stripped attributes), writes the message
// through `store` (within its handling) and logs each action; a looping message is only
// locked.
void act_on_problems(MessageStore& store, Message& m);
// Rewrites the message with the warning for a questionable origin (unknown, or down)
// when it has one, else unchanged; read-only again when it was.
void origin_step(MessageStore& store, Message& m);
// Locks a looping message: FLAGS LOK, the route-error tail line, read-only after.
void lock_message(MessageStore& store, Message& m);

} // namespace kesp
