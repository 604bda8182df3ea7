// The mailer's last-call file lastcall.fd.
#pragma once

#include <optional>

#include "config/settings.hpp"

namespace kesp {

// The address of the system last called (FrontDoor's lastcall.fd), or none.
std::optional<NetAddress> last_call();

} // namespace kesp
