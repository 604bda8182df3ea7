// Calendar arithmetic: month lengths, days before a year or month, break-down.
#include "time/calendar.hpp"

namespace kesp::calendar {

namespace {
// Day arithmetic counted from 1970-01-01. break_down floors seconds to whole days, so a time
// before 1970 still gets a clock time of 0 to 86399 seconds, then takes off years and months until
// the day of the month is left.
constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

int month_length(int mon, long long year) {
    if (mon < 0 || mon > 11) return 0;
    return MONTH_DAYS[mon] + ((mon == 1 && is_leap(year)) ? 1 : 0);
}

long long days_before_year(long long year) {
    long long y = year - 1970;
    // Leap years in [1970, year): 1972, 1976, ...
    return 365 * y + floor_div(y + 1, 4);
}

int days_before_month(int mon, long long year) {
    if (mon > 12) mon = 12;
    int days = 0;
    for (int m = 0; m < mon; ++m) days += month_length(m, year);
    return days;
}

void break_down(Seconds seconds, TimeFields& out) {
    long long d = floor_div(seconds, SECONDS_PER_DAY);
    long long rest = floor_mod(seconds, SECONDS_PER_DAY);
    out.tm_wday = static_cast<int>(floor_mod(d + 4, 7));  // 1970-01-01 was a Thursday

    long long year = 1970;
    // Jump close by whole four-year cycles, then remove single years.
    long long cycles = floor_div(d, 1461);
    // Any four years from 1970 hold one leap year, so d ends in 0 to 1460, for earlier dates too.
    // Day -1 is in cycle -1: year 1966, d 1460, which the loop reduces to 1969, d 364, December
    // 31.
    year += cycles * 4;
    d -= cycles * 1461;
    while (d >= (is_leap(year) ? 366 : 365)) {
        d -= is_leap(year) ? 366 : 365;
        ++year;
    }
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_yday = static_cast<int>(d);

    int mon = 0;
    while (mon < 11 && d >= month_length(mon, year)) {
        d -= month_length(mon, year);
        ++mon;
    }
    out.tm_mon = mon;
    out.tm_mday = static_cast<int>(d) + 1;
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    out.tm_isdst = 0;
}

} // namespace kesp::calendar
