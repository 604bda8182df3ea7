// Where a DOS path is on the host, as messages name it.
#pragma once

#include <string>

namespace kesp {

// host_path() of `dos_path`, made absolute (the current folder put before a relative
// one), for a message that must say where a file was looked for.
std::string absolute_host_path(const std::string& dos_path);

} // namespace kesp
