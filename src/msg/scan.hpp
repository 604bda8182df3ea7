// The netmail folder: message numbers from file names, the next free number of a
// folder, new message files, and the marker file kesp.mrk whose time stamp is the end
// of the last pass.
#pragma once

#include <cstdint>
#include <string>

#include "host/files.hpp"

namespace kesp {

// The decimal value of the leading digits of a file name (0 when it has none); a
// value beyond 32 bits is taken as the largest 32-bit number.
std::uint32_t leading_number(const std::string& name);
// One more than the highest leading number among the folder's *.msg files; 1 if none.
std::uint32_t next_msg_number(const std::string& folder);
// The marker file kesp.mrk of the netmail folder: its time (0 when missing), and its
// renewal at the end of a pass (deleted first when `old_time` is not 0).
std::string marker_path();
std::int64_t marker_time();
void renew_marker(std::int64_t old_time);
// Creates a new message file in `folder` under the first number from `next_number` on
// whose file does not exist yet (an existing file is never replaced); `next_number`
// is left behind the number taken. The file's path, or "" when none could be created.
std::string create_message_file(const std::string& folder, std::uint32_t& next_number,
                                HostFile& file);
// A message file that could not be created at all (the folder is missing or cannot
// take it): "<function>: can't create: <path>" in the error box and the log ('!').
// The run goes on.
void report_not_created(const char* function, const std::string& path);

} // namespace kesp
