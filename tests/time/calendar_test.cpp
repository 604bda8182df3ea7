// Calendar arithmetic without a zone, checked against the C library's gmtime_r/timegm.
#include "support/env.hpp"
#include "time/ctime.hpp"
#include "time/dtoxtime.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using kesp::Seconds;
using kesp::TimeFields;

class Calendar : public ::testing::Test {
protected:
    // With both variables unset there is no zone in effect, which the test of local_fields below
    // needs in order to expect UTC.
    void SetUp() override {
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
    }
    kesp_test::ScopedEnv env;
};

// Uses EXPECT so that one bad sample reports every field that differs, with the second count
// beside it. tm_isdst is held to 0 because UTC has no summer time.
void expect_same(const TimeFields& f, const std::tm& tm, Seconds s) {
    EXPECT_EQ(f.tm_year, tm.tm_year) << s;
    EXPECT_EQ(f.tm_mon, tm.tm_mon) << s;
    EXPECT_EQ(f.tm_mday, tm.tm_mday) << s;
    EXPECT_EQ(f.tm_hour, tm.tm_hour) << s;
    EXPECT_EQ(f.tm_min, tm.tm_min) << s;
    EXPECT_EQ(f.tm_sec, tm.tm_sec) << s;
    EXPECT_EQ(f.tm_wday, tm.tm_wday) << s;
    EXPECT_EQ(f.tm_yday, tm.tm_yday) << s;
    EXPECT_EQ(f.tm_isdst, 0) << s;
}

// Every sample from 1970 to the end of 2099: a prime stride through the whole range,
// plus the seconds around each year end and each 28/29 February.
std::vector<Seconds> sample_seconds() {
    std::vector<Seconds> samples;
    const Seconds end = 4102444800LL;  // 2100-01-01 00:00:00
    // The step is 604894 seconds, a week and 94 seconds, so the time of day creeps forward from
    // sample to sample and the weekday changes now and then. That makes about 6,800 samples.
    for (Seconds s = 0; s < end; s += 86413 * 7 + 3) samples.push_back(s);
    for (int year = 1970; year < 2100; ++year) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mday = 1;
        Seconds jan1 = timegm(&tm);
        tm.tm_mon = 2;
        Seconds mar1 = timegm(&tm);
        // Around each midnight: the second before, the midnight itself, the second after, the last
        // second of that day and the start of the day before. From 1 March the last one reaches 28
        // or 29 February.
        for (Seconds d : {-1LL, 0LL, 1LL, 86399LL, -86400LL}) {
            // For 1970 jan1 is 0, and the two negative offsets would fall before the epoch, where
            // fields_to_seconds has no matching count to give back.
            if (jan1 + d >= 0) samples.push_back(jan1 + d);
            samples.push_back(mar1 + d);
        }
    }
    samples.push_back(2147483647LL);  // the last second a signed 32-bit count holds
    samples.push_back(2147483648LL);
    return samples;
}

TEST_F(Calendar, UtcFieldsAgreeWithGmtime) {
    std::vector<Seconds> samples = sample_seconds();
    // The last value is 1968-12-31 23:59:59, so a leap year's day 365 is also tried on the
    // negative side.
    samples.insert(samples.end(), {-1, -86400, -86401, -31536000 - 1});  // before 1970 too
    for (Seconds s : samples) {
        std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_TRUE(gmtime_r(&t, &tm));
        expect_same(kesp::utc_fields(s), tm, s);
    }
}

TEST_F(Calendar, FieldsToSecondsAgreesWithTimegm) {
    for (Seconds s : sample_seconds()) {
        std::time_t t = static_cast<std::time_t>(s);
        std::tm tm{};
        ASSERT_TRUE(gmtime_r(&t, &tm));
        TimeFields f = kesp::utc_fields(s);
        EXPECT_EQ(kesp::fields_to_seconds(f), static_cast<Seconds>(timegm(&tm))) << s;
        // tm_yday 0 means "use month and day"; with it set the day of year counts.
        f.tm_mon = 0;
        // Month and day now say 1 January, so the right answer can come from tm_yday alone. When
        // tm_yday is 0 the date is 1 January anyway, and the change alters nothing.
        f.tm_mday = 1;
        EXPECT_EQ(kesp::fields_to_seconds(f), s) << s;
    }
}

TEST_F(Calendar, YearEndOfLeapYear1972) {
    // 1970 to 1972 have 365 + 365 + 366 = 1096 days, or 94694400 seconds, so this is the last
    // second of 1972. tm_yday counts from 0, which makes the 366th day 365.
    const TimeFields& last = kesp::utc_fields(94694399);
    EXPECT_EQ(last.tm_year, 72);
    EXPECT_EQ(last.tm_mon, 11);
    EXPECT_EQ(last.tm_mday, 31);
    EXPECT_EQ(last.tm_hour, 23);
    EXPECT_EQ(last.tm_min, 59);
    EXPECT_EQ(last.tm_sec, 59);
    EXPECT_EQ(last.tm_yday, 365);
    const TimeFields& next = kesp::utc_fields(94694400);
    EXPECT_EQ(next.tm_year, 73);
    EXPECT_EQ(next.tm_mon, 0);
    EXPECT_EQ(next.tm_mday, 1);
    EXPECT_EQ(next.tm_hour, 0);
    EXPECT_EQ(next.tm_yday, 0);
}

TEST_F(Calendar, YearsBefore1970GiveMinusOne) {
    TimeFields f;
    f.tm_year = 69;
    f.tm_mon = 11;
    f.tm_mday = 31;
    // Counted out, midnight of that day would be -86400, so -1 is a fixed answer for an early year
    // and not a time.
    EXPECT_EQ(kesp::fields_to_seconds(f), -1);
}

TEST_F(Calendar, DtoxtimeWithoutZoneIsUtc) {
    // 1991-05-21 13:30:00
    Seconds s = kesp::dtoxtime(11, 5, 21, 13, 30, 0);
    EXPECT_EQ(s, 674832600);
    const TimeFields& f = kesp::local_fields(s);
    EXPECT_EQ(f.tm_year, 91);
    EXPECT_EQ(f.tm_mon, 4);
    EXPECT_EQ(f.tm_mday, 21);
    EXPECT_EQ(f.tm_hour, 13);
    EXPECT_EQ(f.tm_min, 30);
    EXPECT_EQ(f.tm_sec, 0);
    EXPECT_EQ(f.tm_isdst, 0);
}

TEST_F(Calendar, DtoxtimeAgreesWithTimegmOverDosRange) {
    // Every DOS year, with dates around the end of February and of the year; 2038 and later included.
    for (int year = 1980; year <= 2099; ++year) {
        for (auto [mon, day] : {std::pair{1, 1}, {2, 28}, {2, 29}, {3, 1}, {12, 31}}) {
            // Division by 4 is enough in this range, since 2000 is a leap year and 2100 lies
            // outside it.
            if (mon == 2 && day == 29 && year % 4 != 0) continue;
            std::tm tm{};
            tm.tm_year = year - 1900;
            tm.tm_mon = mon - 1;
            tm.tm_mday = day;
            tm.tm_hour = 23;
            tm.tm_min = 59;
            // 58 is the highest second a DOS time can hold, as it counts in steps of two.
            tm.tm_sec = 58;
            EXPECT_EQ(kesp::dtoxtime(year - 1980, mon, day, 23, 59, 58), static_cast<Seconds>(timegm(&tm)))
                << year << "-" << mon << "-" << day;
        }
    }
}

} // namespace
