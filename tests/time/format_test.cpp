// Date formatting: the conversions that mean what strftime's do are checked against it,
// the others (on purpose different) against a table.
#include "support/env.hpp"
#include "time/ctime.hpp"
#include "time/dtoxtime.hpp"
#include "time/format.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

using kesp::TimeFields;

class Format : public ::testing::Test {
protected:
    // Starts each test without a zone; ZoneNameAndOffset then sets KESPTZ for itself.
    void SetUp() override {
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
    }
    kesp_test::ScopedEnv env;
};

std::string formatted(const char* format, const TimeFields& f, std::size_t size = 128) {
    // The filler is not NUL, so text left without a terminator would show up as stray characters
    // in the comparison. The string's own terminator still stops the read at its end.
    std::string buffer(size, '\x7f');
    std::size_t n = kesp::format_time(buffer.data(), size, format, f);
    std::string text = buffer.c_str();
    // A result of 0 is let through because it stands for cut text as well as for empty text;
    // ResultIsLengthOrZeroWhenCut tells these apart.
    EXPECT_TRUE(n == 0 || n == text.size()) << format;
    return text;
}

// Both structures count months from 0 and years from 1900, so the values pass over unchanged.
// tm_isdst stays 0.
std::tm as_tm(const TimeFields& f) {
    std::tm tm{};
    tm.tm_sec = f.tm_sec;
    tm.tm_min = f.tm_min;
    tm.tm_hour = f.tm_hour;
    tm.tm_mday = f.tm_mday;
    tm.tm_mon = f.tm_mon;
    tm.tm_year = f.tm_year;
    tm.tm_wday = f.tm_wday;
    tm.tm_yday = f.tm_yday;
    return tm;
}

TEST_F(Format, SameAsStrftimeWhereTheMeaningIsTheSame) {
    // %y and %D are not in this list because they part from strftime after 1999; the next test has
    // them in its table.
    const char* format = "%a|%A|%b|%B|%d|%H|%j|%m|%M|%p|%S|%w|%Y|%T|%R|%h|%%|%n|%t";
    // Every hour of a stretch of days across a year end and a leap day, and later years.
    std::vector<kesp::Seconds> samples;
    // Starts on 25 December 1999 and runs for 90 days, past 29 February 2000. The step of 3661
    // seconds moves hour, minute and second together.
    for (kesp::Seconds s = 946080000; s < 946080000 + 90 * 86400LL; s += 3600 + 61) samples.push_back(s);
    // From the start of 2038 to the end of 2099, in steps of 37 days, one hour and seven seconds.
    for (kesp::Seconds s = 2145916800; s < 4102444800LL; s += 86400 * 37 + 3607) samples.push_back(s);
    for (kesp::Seconds s : samples) {
        TimeFields f = kesp::utc_fields(s);
        std::tm tm = as_tm(f);
        char expected[256];
        // strftime returns 0 when the text does not fit and then leaves the buffer undefined, so
        // the comparison must not go ahead.
        ASSERT_GT(std::strftime(expected, sizeof expected, format, &tm), 0u);
        EXPECT_EQ(formatted(format, f), expected) << s;
        // %I agrees except at midnight and noon, where this table gives 00.
        if (f.tm_hour % 12 != 0) {
            std::strftime(expected, sizeof expected, "%I", &tm);
            EXPECT_EQ(formatted("%I", f), expected) << s;
        }
    }
}

TEST_F(Format, ConversionsOfTheProgramsOwn) {
    // Tuesday 7 May 1991, 09:05:03 and Saturday 31 December 2005, 00:00:00 and 12:30:00.
    TimeFields may = kesp::utc_fields(kesp::dtoxtime(11, 5, 7, 9, 5, 3));
    TimeFields midnight = kesp::utc_fields(kesp::dtoxtime(25, 12, 31, 0, 0, 0));
    TimeFields noon = kesp::utc_fields(kesp::dtoxtime(25, 12, 31, 12, 30, 0));
    TimeFields y2001 = kesp::utc_fields(kesp::dtoxtime(21, 1, 2, 18, 4, 5));
    // In these cases %y is padded with a blank, so 2001 gives " 1", and %D prints the years since
    // 1900 in full, so 2001 ends in 101. A letter without a conversion comes out as itself, and a
    // single % at the end yields nothing.
    struct Case {
        const char* format;
        const TimeFields& fields;
        const char* expected;
    } cases[] = {
        {"----------  %a %e %b %y", may, "----------  Tue  7 May 91"},
        {"%H:%M:%S", may, "09:05:03"},
        {"%e|%y", y2001, " 2| 1"},
        {"%D", may, "05/07/91"},
        {"%D", y2001, "01/02/101"},
        {"%I %p", midnight, "00 AM"},
        {"%I %p", noon, "00 PM"},
        {"%r", noon, "12:30:00 PM"},
        {"%r", may, "09:05:03 AM"},
        {"%j", midnight, "365"},
        {"%c%x%q", may, "cxq"},
        {"end%", may, "end"},
        {"%", may, ""},
        {", %b %e %Y at %H:%M UTC\r", may, ", May  7 1991 at 09:05 UTC\r"},
        {"", may, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.format, c.fields), c.expected) << c.format;
}

TEST_F(Format, ResultIsLengthOrZeroWhenCut) {
    TimeFields f = kesp::utc_fields(kesp::dtoxtime(11, 5, 7, 9, 5, 3));
    char buffer[16];
    // The size includes the terminator: the eight characters of "09:05:03" need 9, and with 8 the
    // text is cut to "09:05:0" and the result is 0. A final % adds no text, so "%H:%M%" still
    // counts as complete in 6 bytes. An empty format gives 0 as well, although nothing was cut.
    struct Case {
        std::size_t size;
        const char* format;
        const char* text;
        std::size_t result;
    } cases[] = {
        {5, "%H:%M:%S", "09:0", 0},
        {9, "%H:%M:%S", "09:05:03", 8},
        {8, "%H:%M:%S", "09:05:0", 0},
        // The text fills the buffer before the format ends: something was left out.
        {6, "%H:%M:%S", "09:05", 0},
        {6, "%H:%M%", "09:05", 5},
        {1, "%H", "", 0},
        {1, "", "", 0},
        {4, "%B", "May", 3},
        {4, "%A", "Tue", 0},
    };
    for (const Case& c : cases) {
        // Wipes the previous case's text and terminator, so the NUL found below must come from
        // this call.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(kesp::format_time(buffer, c.size, c.format, f), c.result) << c.size << " " << c.format;
        EXPECT_STREQ(buffer, c.text) << c.size << " " << c.format;
    }
}

TEST_F(Format, ZoneNameAndOffset) {
    // Here %z is the name and %Z the offset, the reverse of strftime. Zone strings count hours
    // west of Greenwich as positive, so EST5 becomes -0500. Summer time adds an hour: NST3:30NDT
    // goes from -0330 to -0230.
    struct Case {
        const char* zone;
        int isdst;
        const char* expected;
    } cases[] = {
        {"EST5EDT", 0, "EST -0500"},
        {"EST5EDT", 1, "EDT -0400"},
        {"CET-1CEST", 0, "CET +0100"},
        {"CET-1CEST", 1, "CEST +0200"},
        {"IST-5:30", 0, "IST +0530"},
        {"NST3:30NDT", 1, "NDT -0230"},
        {"UTC0", 0, "UTC +0000"},
        {"ABC+3:15", 0, "ABC -0315"},
    };
    for (const Case& c : cases) {
        env.set("KESPTZ", c.zone);
        TimeFields f = kesp::utc_fields(0);
        // Set by hand, so the zone's own changeover dates play no part and any instant would do.
        f.tm_isdst = c.isdst;
        EXPECT_EQ(formatted("%z %Z", f), c.expected) << c.zone;
    }
}

} // namespace
