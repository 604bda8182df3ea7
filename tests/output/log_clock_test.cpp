// The clock of the log lines follows the clock second by second, though its text is
// made only when the second changes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "output/output.hpp"
#include "support/support.hpp"

namespace {

TEST(LogClock, EachLineShowsTheSecondItWasWrittenIn) {
    kesp_test::TempDir dir;
    const std::string log = dir.file("kesp.log");
    ::unsetenv("TZ");
    ::unsetenv("KESPTZ");
    ::setenv("KESP_CLOCK", "675707585", 1);  // Friday 31 May 1991, 16:33:05 UTC
    ASSERT_TRUE(kesp::open_log(log));
    kesp::log_line('#', "first");
    kesp::log_line('#', "same second");
    ::setenv("KESP_CLOCK", "675707586", 1);
    kesp::log_line_now(' ', "next second");
    ::setenv("KESP_CLOCK", "675711186", 1);
    kesp::log_line('!', "an hour on");
    ::setenv("KESP_CLOCK", "675707585", 1);
    kesp::log_line('%', "back again");
    kesp::close_log();
    // A later run's log shows its own time.
    ::setenv("KESP_CLOCK", "673603262", 1);  // 7 May 1991, 08:01:02
    ASSERT_TRUE(kesp::open_log(log));
    kesp::log_line('+', "later run");
    kesp::close_log();
    ::unsetenv("KESP_CLOCK");
    EXPECT_EQ(kesp_test::read_file(log),
              "----------  Fri 31 May 91, Kesp 1.44+\n"
              "# 16:33:05  first\n"
              "# 16:33:05  same second\n"
              "  16:33:06  next second\n"
              "! 17:33:06  an hour on\n"
              "% 16:33:05  back again\n"
              "\n"
              "----------  Tue  7 May 91, Kesp 1.44+\n"
              "+ 08:01:02  later run\n");
}

} // namespace
