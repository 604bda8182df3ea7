// Summer-time rules, checked against the C library's reading of the same POSIX zone text.
//
// The texts below give no number after the summer name, so that this program's shift
// rule and POSIX's summer offset mean the same (one hour).
#include "support/env.hpp"
#include "time/ctime.hpp"
#include "time/dtoxtime.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using kesp::Seconds;
using kesp::TimeFields;

const char* const ZONES[] = {
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "EST5EDT,M3.2.0,M11.1.0",
    "PST8PDT,M4.1.0,M10.5.0",
    "AST4ADT,M2.5.6/1,M11.5.2/23:30",     // week 5 of February, leap years included
    "XST3XDT,J60/1,J300/23:30",           // J: 29 February never counted
    "YST-2YDT,59,299/4:15:30",            // n: counted from 0, 29 February counted
    "NZST-12NZDT,M9.5.0,M4.1.0/3",        // southern hemisphere: end before start
    "AEST-10AEDT,M10.1.0,M4.1.0/3",
    "BRT3BRST,M10.3.0/0,M2.3.0/0",
};

const int YEARS[] = {1991, 2024, 2025, 2028, 2037, 2038, 2040, 2099};

class Rules : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
        env.set("KESP_CLOCK", std::nullopt);
    }
    void TearDown() override {
        env.set("TZ", std::nullopt);
        tzset();
    }
    // Sets the zone for this program and for the C library, with the clock in `year`.
    void use_zone(const char* text, int year) {
        std::tm mid{};
        mid.tm_year = year - 1900;
        mid.tm_mon = 6;
        mid.tm_mday = 1;
        // The rules are worked out once per zone text: clear the zone first.
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
        kesp::read_zone();
        env.set("KESP_CLOCK", std::to_string(static_cast<long long>(timegm(&mid))));
        env.set("KESPTZ", text);
        env.set("TZ", text);
        tzset();
    }
    kesp_test::ScopedEnv env;
};

Seconds year_start(int year) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mday = 1;
    return timegm(&tm);
}

int glibc_isdst(Seconds s) {
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_isdst;
}

// The first second at or after `from` (before `to`) where the C library's summer flag is `want`.
Seconds glibc_flip(Seconds from, Seconds to, int want) {
    Seconds s = from;
    while (s < to && glibc_isdst(s) != want) s += 3600;
    if (s >= to) return -1;
    Seconds low = s - 3600, high = s;  // glibc_isdst(high) == want
    while (high - low > 1) {
        Seconds mid = low + (high - low) / 2;
        (glibc_isdst(mid) == want ? high : low) = mid;
    }
    return high;
}

TEST_F(Rules, TransitionInstantsAgreeWithTheCLibrary) {
    for (const char* zone : ZONES) {
        for (int year : YEARS) {
            use_zone(zone, year);
            const kesp::ZoneState& z = kesp::zone_state();
            ASSERT_EQ(z.summer_shift, 3600) << zone;
            // Back to UTC: the start rule is standard time, the end rule summer time.
            Seconds start_rule = z.start_before_end ? z.summer_start : z.summer_end;
            Seconds end_rule = z.start_before_end ? z.summer_end : z.summer_start;
            Seconds start_utc = start_rule - z.zone_offset;
            Seconds end_utc = end_rule - z.zone_offset - z.summer_shift;

            Seconds from = year_start(year) - 86400, to = year_start(year + 1) + 86400;
            bool south = glibc_isdst(from) == 1;
            EXPECT_EQ(z.start_before_end, !south) << zone << " " << year;
            Seconds glibc_start = south ? glibc_flip(glibc_flip(from, to, 0), to, 1) : glibc_flip(from, to, 1);
            Seconds glibc_end = glibc_flip(south ? from : glibc_start, to, 0);
            // The day as local standard time, and the very second.
            EXPECT_EQ(kesp::utc_fields(start_rule).tm_yday,
                      kesp::utc_fields(glibc_start + z.zone_offset).tm_yday) << zone << " " << year;
            EXPECT_EQ(start_utc, glibc_start) << zone << " " << year;
            EXPECT_EQ(end_utc, glibc_end) << zone << " " << year;
        }
    }
}

TEST_F(Rules, LocalFieldsAgreeWithLocaltimeThroughTheYear) {
    for (const char* zone : ZONES) {
        for (int year : YEARS) {
            use_zone(zone, year);
            for (Seconds s = year_start(year); s < year_start(year + 1); s += 1800 + 7) {
                std::time_t t = static_cast<std::time_t>(s);
                std::tm tm{};
                localtime_r(&t, &tm);
                const TimeFields& f = kesp::local_fields(s);
                ASSERT_TRUE(f.tm_isdst == tm.tm_isdst && f.tm_hour == tm.tm_hour && f.tm_min == tm.tm_min &&
                            f.tm_sec == tm.tm_sec && f.tm_mday == tm.tm_mday && f.tm_mon == tm.tm_mon &&
                            f.tm_year == tm.tm_year && f.tm_wday == tm.tm_wday && f.tm_yday == tm.tm_yday)
                    << zone << " at " << s;
                TimeFields local = f;
                EXPECT_EQ(kesp::fields_to_seconds(local), s) << zone << " at " << s;
                EXPECT_EQ(kesp::is_summer(local) ? 1 : 0, tm.tm_isdst) << zone << " at " << s;
            }
        }
    }
}

TEST_F(Rules, DtoxtimeOfLocalFieldsGivesTheInstantBack) {
    for (const char* zone : ZONES) {
        use_zone(zone, 2024);
        for (Seconds s = year_start(2024); s < year_start(2025); s += 3600 * 5 + 11) {
            const TimeFields& f = kesp::local_fields(s);
            Seconds back = kesp::dtoxtime(f.tm_year - 80, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec);
            if (back == s) continue;
            // Only the hour that the clocks go back may be read the other way.
            std::time_t t = static_cast<std::time_t>(back);
            std::tm tm{};
            localtime_r(&t, &tm);
            EXPECT_TRUE(back - s == -3600 || back - s == 3600) << zone << " at " << s;
            EXPECT_EQ(tm.tm_hour, f.tm_hour) << zone << " at " << s;
        }
    }
}

TEST_F(Rules, SouthernRulesAreStoredSwapped) {
    use_zone("NZST-12NZDT,M9.5.0,M4.1.0/3", 2024);
    const kesp::ZoneState& z = kesp::zone_state();
    EXPECT_FALSE(z.start_before_end);
    // 7 April 2024 03:00 and 29 September 2024 02:00, as local standard time.
    std::tm end_rule{};
    end_rule.tm_year = 124;
    end_rule.tm_mon = 3;
    end_rule.tm_mday = 7;
    end_rule.tm_hour = 3;
    std::tm start_rule{};
    start_rule.tm_year = 124;
    start_rule.tm_mon = 8;
    start_rule.tm_mday = 29;
    start_rule.tm_hour = 2;
    EXPECT_EQ(z.summer_start, static_cast<Seconds>(timegm(&end_rule)));
    EXPECT_EQ(z.summer_end, static_cast<Seconds>(timegm(&start_rule)));
}

TEST_F(Rules, MalformedRulesMeanNoSummerTime) {
    for (const char* zone : {"EST5EDT,M3.2.0,M11.1", "EST5EDT,M3.2,M11.1.0", "EST5EDT,M3,M11", "EST5EDT,M3.2.0",
                             "EST5EDT,M13.1.0,M11.1.0"}) {
        use_zone(zone, 2024);
        for (Seconds s = year_start(2024); s < year_start(2025); s += 86400 + 3599)
            ASSERT_EQ(kesp::local_fields(s).tm_isdst, 0) << zone << " at " << s;
        EXPECT_EQ(kesp::local_fields(year_start(2024) + 180 * 86400).tm_hour,
                  kesp::utc_fields(year_start(2024) + 180 * 86400 - 18000).tm_hour);
    }
}

} // namespace
