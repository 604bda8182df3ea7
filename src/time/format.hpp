// Date formatting with %-conversions (the program's own table, not strftime's).
#pragma once

#include <cstddef>

#include "time/ctime.hpp"

namespace kesp {

// Formats `fields` under `format` into `buffer` of `size` bytes (always terminated
// when size > 0). Returns the length written, or 0 when the text had to be cut.
std::size_t format_time(char* buffer, std::size_t size, const char* format, const TimeFields& fields);

} // namespace kesp
