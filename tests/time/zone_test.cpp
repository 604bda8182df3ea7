// The zone text: offsets, the summer shift, transition rules, and the local conversions.
#include "support/env.hpp"
#include "time/ctime.hpp"
#include "time/dtoxtime.hpp"
#include "time/format.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using kesp::Seconds;
using kesp::TimeFields;

// Checks how zone text taken from the environment becomes an offset and a summer shift, and how
// the conversions to and from local time use them. Each test sets a variable and then asks for the
// zone state or a conversion, which must pick up the new text without any explicit reload. Offsets
// are seconds to add to UTC, so their sign is the reverse of the text's.
class Zone : public ::testing::Test {
protected:
    // Clears whatever zone and clock the caller's environment carries, so that a test sees only
    // the text it sets itself.
    void SetUp() override {
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
        env.set("KESP_CLOCK", std::nullopt);
    }
    kesp_test::ScopedEnv env;
};

TEST_F(Zone, OffsetsAndShifts) {
    // Both numbers are negated and may carry minutes and seconds: "-1:02:03" gives 3600 + 120 + 3
    // = 3723, and "PDT7" a shift of -25200.
    struct Case {
        const char* text;
        Seconds offset;
        Seconds shift;
        bool summer_used;
    } cases[] = {
        {"PST8PDT", -28800, 3600, true},
        {"CET-1CEST", 3600, 3600, true},
        {"EST+5", -18000, 0, false},
        {"IST-5:30", 19800, 0, false},
        {"XYZ-1:02:03", 3723, 0, false},
        {"UTC0", 0, 0, false},
        // The number after the summer name is the shift itself, not the summer zone's offset.
        {"CET-1CEST-1", 3600, 3600, true},
        {"CET-1CEST-2", 3600, 7200, true},
        {"PST8PDT7", -28800, -25200, true},
        {"LHST-10:30LHDT-0:30", 37800, 1800, true},
        // A name of fewer than three characters after the offset: no summer time.
        {"CET-1CS", 3600, 0, false},
    };
    for (const Case& c : cases) {
        env.set("KESPTZ", c.text);
        const kesp::ZoneState& z = kesp::zone_state();
        EXPECT_EQ(z.zone_offset, c.offset) << c.text;
        EXPECT_EQ(z.summer_shift, c.shift) << c.text;
        EXPECT_EQ(z.summer_used, c.summer_used) << c.text;
        EXPECT_FALSE(z.local_only) << c.text;
    }
}

TEST_F(Zone, WithoutRulesSummerTimeNeverApplies) {
    Seconds utc = kesp::dtoxtime(11, 7, 1, 12, 0, 0);
    env.set("KESPTZ", "PST8PDT");
    EXPECT_EQ(kesp::dtoxtime(11, 7, 1, 12, 0, 0), utc + 28800);
    // A step one second short of 25 hours moves the time of day as well as the date, so the
    // samples cover many hours in both summer and winter.
    for (Seconds s = utc - 200 * 86400; s < utc + 200 * 86400; s += 86400 + 3599) {
        const TimeFields& f = kesp::local_fields(s);
        EXPECT_EQ(f.tm_isdst, 0) << s;
        EXPECT_EQ(kesp::fields_to_seconds(f), s) << s;
    }
}

TEST_F(Zone, KesptzOverTz) {
    env.set("TZ", "EST5");
    EXPECT_EQ(kesp::zone_state().zone_offset, -18000);
    env.set("KESPTZ", "CET-1");
    EXPECT_EQ(kesp::zone_state().zone_offset, 3600);
    // 674832600 is 13:30 UTC on 21 May 1991 (years count from 1980); 13:30 at one hour east comes
    // 3600 seconds earlier.
    EXPECT_EQ(kesp::dtoxtime(11, 5, 21, 13, 30, 0), 674832600 - 3600);
}

TEST_F(Zone, RejectedTextLeavesTheStateAsItWas) {
    env.set("KESPTZ", "EST5EDT");
    ASSERT_EQ(kesp::zone_state().zone_offset, -18000);
    TimeFields f = kesp::utc_fields(0);
    char text[32];
    for (const char* rejected : {"ES5", "5", "", ":", "::EST5", "AB-1"}) {
        env.set("KESPTZ", rejected);
        EXPECT_EQ(kesp::zone_state().zone_offset, -18000) << rejected;
        // "ES5" would give the same offset if it were accepted; only the surviving shift shows
        // that it was not.
        EXPECT_EQ(kesp::zone_state().summer_shift, 3600) << rejected;
        // %Z prints the numeric offset and %z the name, the reverse of strftime.
        kesp::format_time(text, sizeof text, "%Z", f);
        EXPECT_STREQ(text, "-0500") << rejected;
    }
    // A standard name alone is a zone of its own: UTC under that name.
    env.set("KESPTZ", "GMT");
    EXPECT_EQ(kesp::zone_state().zone_offset, 0);
    EXPECT_FALSE(kesp::zone_state().summer_used);
    kesp::format_time(text, sizeof text, "%z", f);
    EXPECT_STREQ(text, "GMT");
}

TEST_F(Zone, LocalOnlyAppliesNoOffset) {
    env.set("KESPTZ", ":EST5");
    const kesp::ZoneState& z = kesp::zone_state();
    EXPECT_TRUE(z.local_only);
    // The leading colon still lets the offset be read and stored; the conversions just leave it
    // out, so 13:30 stays 13:30 instead of becoming 8:30.
    EXPECT_EQ(z.zone_offset, -18000);
    const TimeFields& f = kesp::local_fields(674832600);
    EXPECT_EQ(f.tm_hour, 13);
    EXPECT_EQ(kesp::fields_to_seconds(f), 674832600);
    env.set("KESPTZ", "EST5");
    EXPECT_FALSE(kesp::zone_state().local_only);
    EXPECT_EQ(kesp::local_fields(674832600).tm_hour, 8);
}

} // namespace
