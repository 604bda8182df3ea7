// Calendar arithmetic shared by the time module's files (not for other modules).
//
// A year is a leap year when it is divisible by 4, which is right from 1970 to 2099.
#pragma once

#include "time/ctime.hpp"

namespace kesp::calendar {

constexpr Seconds SECONDS_PER_DAY = 86400;

inline bool is_leap(long long year) { return year % 4 == 0; }

// Days in month `mon` (0-11) of `year`.
int month_length(int mon, long long year);

// Days from 1970-01-01 to January 1 of `year` (negative before 1970).
long long days_before_year(long long year);

// Days of the months before `mon` (0-11; clamped) in `year`.
int days_before_month(int mon, long long year);

// Breaks seconds down without any zone into `out` (tm_isdst 0).
void break_down(Seconds seconds, TimeFields& out);

// Floor division and the matching non-negative remainder.
inline long long floor_div(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline long long floor_mod(long long a, long long b) { return a - floor_div(a, b) * b; }

} // namespace kesp::calendar
