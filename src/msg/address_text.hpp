// Addresses given as text by the sysop (on a command line): read back into numbers.
#pragma once

#include <optional>
#include <string>

#include "config/settings.hpp"

namespace kesp {

// "z:n/f" or "z:n/f.p", each number 0 to 65535, optionally followed by "@domain" as
// the log, kespq and MSGID lines write it (the domain goes to `domain` when given, ""
// when there is none); nullopt for anything else.
std::optional<NetAddress> parse_address(const std::string& text, std::string* domain = nullptr);

} // namespace kesp
