// Version texts of the program.
#pragma once

namespace kesp {

constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 44;
constexpr const char* VERSION_SUFFIX = "+";

// "(8086)" in kesp, "(80286/V20)" in kesp286; set by the executable's main().
extern const char* processor_tag;
// The build stamp, "May 31 1991" and "16:33:05"; set by the executable's main().
extern const char* build_date;
extern const char* build_time;

} // namespace kesp
