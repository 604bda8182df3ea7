// Time zones and the conversions between seconds and calendar fields (the formatting:
// time/format.hpp; DOS dates: time/dtoxtime.hpp).
//
// Times are seconds since 1970-01-01 00:00:00 UTC, kept in a signed 64-bit type so
// that dates after January 2038 stay right. The zone comes from KESPTZ or, when that
// is not set, TZ; without either everything is UTC without summer time.
#pragma once

#include <cstdint>
#include <string>

namespace kesp {

using Seconds = std::int64_t;

// Calendar fields in the layout of the C library's struct tm.
struct TimeFields {
    int tm_sec = 0;
    int tm_min = 0;
    int tm_hour = 0;
    int tm_mday = 1;   // 1-31
    int tm_mon = 0;    // 0-11
    int tm_year = 70;  // years since 1900
    int tm_wday = 4;   // 0 = Sunday
    int tm_yday = 0;   // 0-365
    int tm_isdst = 0;  // 1 during summer time
};

// Brings the zone state up to date with the environment.
void read_zone();

// The zone state as last read (for tests and for the date line).
struct ZoneState {
    Seconds zone_offset = 0;
    Seconds summer_shift = 0;
    Seconds summer_start = 0;
    Seconds summer_end = 0;
    bool start_before_end = true;
    bool local_only = false;
    bool summer_used = false;
};
const ZoneState& zone_state();

// Break-down without zone; the record is static and overwritten by the next call.
const TimeFields& utc_fields(Seconds seconds);
// Local break-down, tm_isdst set during summer time; same static record.
const TimeFields& local_fields(Seconds seconds);
// Local fields to seconds; -1 for a year before 1970.
Seconds fields_to_seconds(const TimeFields& fields);
bool is_summer(const TimeFields& fields);

// The names of the zone as last read, standard and summer (what %Z shows).
struct ZoneNames {
    std::string standard;
    std::string summer;
};
const ZoneNames& zone_names();
// Whether KESPTZ or TZ is set at all.
bool zone_variable_set();

// The time module's state as at start: no zone read yet (UTC without summer time until
// the next read_zone), no break-down made.
void reset_time_state();

} // namespace kesp
