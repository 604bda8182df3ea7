// The time zone state and the conversions between seconds and calendar fields.
//
// The zone text (KESPTZ, else TZ) has the form
//     [:]std offset [summer [shift] [,rule[,rule]]]
// where std and summer are names of at least three characters, offset is
// [sign]hh[:mm[:ss]] with a sign that is the reverse of the zone's position ("5" is five
// hours west of UTC, "-1" one hour east), shift is the amount added during summer time
// read the same way (not the summer zone's own offset as in POSIX; empty or 0 = one
// hour), and each rule is Jn, n or Mm.w.d with an optional /hh[:mm[:ss]] (default 02:00).
#include "time/ctime.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "host/system.hpp"
#include "time/calendar.hpp"

namespace kesp {

namespace {

using calendar::SECONDS_PER_DAY;

ZoneState state;
ZoneNames names;
std::optional<std::string> last_text;
TimeFields fields_record;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits (an empty run counts 0).
long long read_number(const char*& p) {
    long long value = 0;
    while (is_digit(*p)) {
        if (value < 100000000) value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// hours[:minutes[:seconds]] as seconds.
long long read_clock_time(const char*& p) {
    long long value = read_number(p) * 3600;
    if (*p == ':') {
        ++p;
        value += read_number(p) * 60;
        if (*p == ':') {
            ++p;
            value += read_number(p);
        }
    }
    return value;
}

// An offset: optional sign, then a clock time; negated unless the sign is '-'.
// `took` tells whether any character was read.
Seconds read_offset(const char*& p, bool& took) {
    const char* start = p;
    char sign = 0;
    if (*p == '-' || *p == '+') sign = *p++;
    Seconds value = read_clock_time(p);
    took = p != start;
    return sign == '-' ? value : -value;
}

// A zone name: up to the first ',', '-', '+', digit or the end (empty when it begins with ':').
std::string read_name(const char*& p) {
    std::string name;
    if (*p == ':') return name;
    while (*p && *p != ',' && *p != '-' && *p != '+' && !is_digit(*p)) name += *p++;
    return name;
}

// One transition rule after its ','. The instant is local standard time in seconds for
// the current year; `instant` keeps its preset value when the rule is malformed.
void read_rule(const char*& p, Seconds& instant) {
    TimeFields now;
    calendar::break_down(host_seconds() + state.zone_offset + state.summer_shift, now);
    long long year = now.tm_year + 1900LL;
    bool leap = calendar::is_leap(year);

    bool valid = true;
    long long yday = 0;
    if (*p == 'J') {
        ++p;
        long long n = read_number(p);
        yday = n - 1 + ((leap && n >= 60) ? 1 : 0);
    } else if (*p == 'M') {
        ++p;
        long long month = read_number(p);
        long long week = 0, wday = 0;
        if (*p == '.') {
            ++p;
            week = read_number(p);
            if (*p == '.') {
                ++p;
                wday = read_number(p);
            } else {
                valid = false;
            }
        } else {
            valid = false;
        }
        if (valid && (month < 1 || month > 12)) valid = false;
        if (valid) {
            int mon = static_cast<int>(month) - 1;
            long long first = 1;  // day of month where week 1 starts
            if (week == 5) {
                first = calendar::month_length(mon, year) - 6;
                week = 1;
            }
            long long day0 = calendar::days_before_year(year) + calendar::days_before_month(mon, year) +
                             first - 1;
            long long weekday = calendar::floor_mod(day0 + 4, 7);
            long long forward = calendar::floor_mod(wday - weekday, 7);
            yday = day0 - calendar::days_before_year(year) + forward + 7 * (week - 1);
        }
    } else {
        yday = read_number(p);
    }
    Seconds time_of_day = 7200;
    if (*p == '/') {
        ++p;
        time_of_day = read_clock_time(p);
    }
    if (valid) instant = (calendar::days_before_year(year) + yday) * SECONDS_PER_DAY + time_of_day;
}

// Parses a zone text that differs from the last one.
void parse_zone(const std::string& text) {
    const char* p = text.c_str();
    bool local_only = false;
    if (*p == ':') {
        local_only = true;
        ++p;
    }
    std::string standard = read_name(p);
    if (standard.size() < 3) return;

    // A new zone: what the previous text set about summer time no longer holds.
    state.local_only = local_only;
    state.summer_shift = 0;
    state.summer_start = 0;
    state.summer_end = 0;
    state.start_before_end = true;
    state.summer_used = false;
    names.standard = standard;
    names.summer = standard;

    bool took = false;
    state.zone_offset = read_offset(p, took);
    if (state.zone_offset == 0 && !took) return;

    std::string summer = read_name(p);
    if (summer.size() < 3) return;
    names.summer = summer;
    state.summer_used = true;
    state.summer_shift = read_offset(p, took);
    if (state.summer_shift == 0) state.summer_shift = 3600;

    if (*p != ',') return;
    ++p;
    state.summer_start = INT32_MAX;
    state.summer_end = 0;
    read_rule(p, state.summer_start);
    if (*p == ',') {
        ++p;
        read_rule(p, state.summer_end);
    }
    // A dropped start rule means no summer time, whatever the end rule says.
    if (state.summer_start == INT32_MAX) state.summer_end = 0;
    state.start_before_end = true;
    if (state.summer_end == 0) return;
    if (state.summer_end < state.summer_start) {
        std::swap(state.summer_start, state.summer_end);
        state.start_before_end = false;
    }
}

// Local standard time in seconds -> whether summer time applies; `t` becomes local time.
//
// North (start before end): summer time from `summer_start` (standard time) until local
// summer time reaches `summer_end`. South (stored swapped): summer time except from
// `summer_start` (the end rule, reached in summer time) until standard time reaches
// `summer_end` (the start rule). In the south `t` is summer time while it is compared,
// so the start rule is compared with t - shift, the standard time.
bool apply_summer(Seconds& t) {
    bool isdst = false;
    if (!state.start_before_end) {
        t += state.summer_shift;
        isdst = true;
    }
    Seconds against_end = state.start_before_end ? t + state.summer_shift : t - state.summer_shift;
    if (state.summer_start <= t && against_end < state.summer_end) {
        t += state.start_before_end ? state.summer_shift : -state.summer_shift;
        isdst = !isdst;
    }
    return isdst;
}

} // namespace

void read_zone() {
    const char* text = std::getenv("KESPTZ");
    if (!text) text = std::getenv("TZ");
    if (!text) {
        // No zone: UTC without summer time, as at the start of the program.
        if (last_text) {
            last_text.reset();
            state = ZoneState{};
            names = ZoneNames{};
        }
        return;
    }
    if (last_text && *last_text == text) return;
    last_text = text;
    names = ZoneNames{};
    parse_zone(*last_text);
}

const ZoneState& zone_state() {
    read_zone();
    return state;
}

const ZoneNames& zone_names() {
    read_zone();
    return names;
}

bool zone_variable_set() { return std::getenv("KESPTZ") || std::getenv("TZ"); }

void reset_time_state() {
    state = ZoneState{};
    names = ZoneNames{};
    last_text.reset();
    fields_record = TimeFields{};
}

const TimeFields& utc_fields(Seconds seconds) {
    calendar::break_down(seconds, fields_record);
    return fields_record;
}

const TimeFields& local_fields(Seconds seconds) {
    read_zone();
    Seconds t = seconds + (state.local_only ? 0 : state.zone_offset);
    bool isdst = apply_summer(t);
    calendar::break_down(t, fields_record);
    fields_record.tm_isdst = isdst ? 1 : 0;
    return fields_record;
}

Seconds fields_to_seconds(const TimeFields& fields) {
    read_zone();
    if (fields.tm_year < 70) return -1;
    long long year = fields.tm_year + 1900LL;
    long long days = calendar::days_before_year(year);
    if (fields.tm_yday == 0)
        days += calendar::days_before_month(fields.tm_mon, year) + fields.tm_mday - 1;
    else
        days += fields.tm_yday;
    Seconds seconds = days * SECONDS_PER_DAY + fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
    if (fields.tm_isdst) seconds -= state.summer_shift;
    if (!state.local_only) seconds -= state.zone_offset;
    return seconds;
}

bool is_summer(const TimeFields& fields) {
    read_zone();
    Seconds t = fields_to_seconds(fields) + (state.local_only ? 0 : state.zone_offset);
    return apply_summer(t);
}

} // namespace kesp
