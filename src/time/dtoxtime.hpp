// DOS date and time fields (local time) to seconds since 1970 (UTC).
#pragma once

#include "time/ctime.hpp"

namespace kesp {

// DOS date and time fields (year - 1980, month 1-12, day, hour, minute, second) to seconds.
Seconds dtoxtime(int year, int month, int day, int hour, int minute, int second);

} // namespace kesp
