// Delivery checks and the actions on their problem bits.
#pragma once

#include <optional>
#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"

namespace kesp {

void run_checks(MsgEntry& entry);
bool attach_allowed();
void act_on_problems(MsgEntry& entry);
void origin_step(MsgEntry& entry);
void lock_message(MsgEntry& entry);
std::string zone_list_note(const NetAddress& address);
// The address of the system last called (FrontDoor's lastcall.fd), or none.
std::optional<NetAddress> last_call();

} // namespace kesp
