// DOS date and time fields (local time) to seconds since 1970 (UTC).
#include "time/dtoxtime.hpp"

#include "time/calendar.hpp"

namespace kesp {

Seconds dtoxtime(int year, int month, int day, int hour, int minute, int second) {
    // `year` counts from 1980, the first year a DOS date can hold.
    long long y = year;
    long long full_year = 1980 + y;
    int mon = month < 1 ? 0 : (month > 12 ? 12 : month - 1);
    long long days = 365 * y + calendar::floor_div(y + 3, 4) + calendar::days_before_month(mon, full_year) +
                     day - 1 + 3652;
    Seconds seconds = days * calendar::SECONDS_PER_DAY + hour * 3600LL + minute * 60LL + second;

    read_zone();
    if (!zone_variable_set()) return seconds;
    const ZoneState& zone = zone_state();
    seconds -= zone.zone_offset;
    if (zone.summer_used) {
        TimeFields fields;
        fields.tm_year = static_cast<int>(full_year - 1900);
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = hour;
        fields.tm_min = minute;
        fields.tm_sec = second;
        fields.tm_yday = 0;
        fields.tm_isdst = 0;
        if (is_summer(fields)) seconds -= 3600;
    }
    return seconds;
}

} // namespace kesp
