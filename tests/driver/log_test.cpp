// The log file: run header, blank line between runs, line format, the 127 cut; the end
// of a failed run, in the error box and, when asked, in the log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <filesystem>

#include "host/screen.hpp"
#include "output/output.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace {

using kesp_test::read_file;
using kesp_test::TempDir;

struct LogTest : ::testing::Test {
    TempDir dir;
    std::string log = dir.file("kesp.log");

    void SetUp() override {
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
        at("675707585");  // Friday 31 May 1991, 16:33:05 UTC
    }
    void TearDown() override {
        kesp::close_log();
        ::unsetenv("KESP_CLOCK");
    }
    static void at(const char* seconds) { ::setenv("KESP_CLOCK", seconds, 1); }
};

TEST_F(LogTest, NewFileStartsWithTheHeaderAndLinesFollow) {
    ASSERT_TRUE(kesp::open_log(log));
    EXPECT_TRUE(kesp::log_is_open());
    kesp::log_line('+', "Reprocess mode selected");
    kesp::log_line('#', "%u - Fr: %s", 12u, "Joe");
    kesp::close_log();
    EXPECT_FALSE(kesp::log_is_open());
    kesp::log_line('!', "dropped while no log is open");
    EXPECT_EQ(read_file(log),
              "----------  Fri 31 May 91, Kesp 1.44+\n"
              "+ 16:33:05  Reprocess mode selected\n"
              "# 16:33:05  12 - Fr: Joe\n");
}

TEST_F(LogTest, LaterRunIsSeparatedByAnEmptyLine) {
    ASSERT_TRUE(kesp::open_log(log));
    kesp::log_line('%', "Processed: %u Skipped: %u Error: %u", 1u, 0u, 0u);
    kesp::close_log();
    at("673603262");  // Tuesday 7 May 1991, 08:01:02: the day padded to two places
    ASSERT_TRUE(kesp::open_log(log));
    kesp::log_line('!', "x");
    kesp::close_log();
    EXPECT_EQ(read_file(log),
              "----------  Fri 31 May 91, Kesp 1.44+\n"
              "% 16:33:05  Processed: 1 Skipped: 0 Error: 0\n"
              "\n"
              "----------  Tue  7 May 91, Kesp 1.44+\n"
              "! 08:01:02  x\n");
}

TEST_F(LogTest, TextIsCutTo127Characters) {
    ASSERT_TRUE(kesp::open_log(log));
    kesp::log_line('~', "%s", std::string(200, 'a').c_str());
    kesp::log_line('~', "%s", std::string(127, 'b').c_str());
    kesp::close_log();
    EXPECT_EQ(read_file(log), "----------  Fri 31 May 91, Kesp 1.44+\n"
                              "~ 16:33:05  " + std::string(127, 'a') + "\n"
                              "~ 16:33:05  " + std::string(127, 'b') + "\n");
}

// A sender's text cannot start a log line of its own: every control byte is shown as
// a caret and a letter, high bytes (CP437 letters) stay, and the 127 cut counts what is
// written without splitting a caret form.
TEST_F(LogTest, ControlBytesInTextsAreShownNotWritten) {
    struct Case {
        std::string text;
        std::string written;
    } cases[] = {
        {"Joe\n% 09:13:20  Processed: 9 Skipped: 0 Error: 0",
         "Joe^J% 09:13:20  Processed: 9 Skipped: 0 Error: 0"},
        {"a\rb\x1b[2Jc\x7f\x01PID\td", "a^Mb^[[2Jc^?^APID^Id"},
        {"Jos\xe9 \x9a", "Jos\xe9 \x9a"},
        // "1 - Fr: " takes 8 of the 127 characters.
        {std::string(118, 'x') + "\n", std::string(118, 'x')},
        {std::string(117, 'x') + "\n\n", std::string(117, 'x') + "^J"},
    };
    ASSERT_TRUE(kesp::open_log(log));
    std::string expected = "----------  Fri 31 May 91, Kesp 1.44+\n";
    for (const Case& c : cases) {
        kesp::log_line('#', "1 - Fr: %s", c.text.c_str());
        expected += "# 16:33:05  1 - Fr: " + c.written + "\n";
    }
    kesp::close_log();
    EXPECT_EQ(read_file(log), expected);
}

// A line that a file-size limit (as a full disk would) lets through only in part is
// taken back: the log ends with the last whole line, and the failure is said once.
TEST_F(LogTest, LineCutShortIsTakenBack) {
    ASSERT_TRUE(kesp::open_log(log));
    for (int i = 0; i < 8; ++i) kesp::log_line('#', "line %d of the run so far", i);
    const std::string whole = read_file(log);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = whole.size() + 10;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    testing::internal::CaptureStderr();
    kesp::log_line('!', "a line longer than the ten bytes the limit leaves");
    kesp::log_line('!', "and one more");
    const std::string err = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(log), whole);
    EXPECT_EQ(err, "Error: can't write log file " + log + ": File too large\n");

    // With room again, the next line follows the last whole one.
    kesp::log_line('!', "x");
    kesp::close_log();
    EXPECT_EQ(read_file(log), whole + "! 16:33:05  x\n");
}

TEST_F(LogTest, OpensBesideAnotherProgramHoldingTheFile) {
    kesp_test::write_file(log, "mailer line\n");
    int fd = ::open(log.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(kesp::open_log(log));  // deny-none: takes no lock
    kesp::close_log();
    ::close(fd);
    EXPECT_EQ(read_file(log), "mailer line\n\n----------  Fri 31 May 91, Kesp 1.44+\n");
}

TEST_F(LogTest, FolderThatDoesNotExistFails) {
    EXPECT_FALSE(kesp::open_log(dir.file("missing/kesp.log")));
    EXPECT_FALSE(kesp::log_is_open());
}

// A failed run ends with code 1 after its box; its text reaches the log only when the
// caller asks, cut there to the log's 127 characters while the box shows it whole.
TEST_F(LogTest, FailedRunShowsItsTextAndLogsItOnlyWhenAsked) {
    // The child must write this test's log, so fork instead of re-running.
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string name(150, 'n');
    const std::string header = "----------  Fri 31 May 91, Kesp 1.44+\n";
    struct Case {
        kesp::FailLog log;
        std::string logged;
    };
    const Case cases[] = {
        {kesp::FAIL_LOGGED, header + "! 16:33:05  " + ("find_node: can't open: " + name).substr(0, 127) + "\n"},
        {kesp::FAIL_UNLOGGED, header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::remove(log.c_str());
        EXPECT_EXIT(
            {
                kesp::init_screen();
                if (!kesp::open_log(log)) std::exit(3);
                kesp::fail_run(c.log, "find_node: can't open: %s", name.c_str());
            },
            testing::ExitedWithCode(1), "Error: find_node: can't open: " + name + "\n");
        EXPECT_EQ(read_file(log), c.logged);
    }
}

// A run whose log cannot be kept (here a file-size limit below the log's size) does its
// work as ever, says so once, and ends with exit code 1: the sysop's record of the run
// is gone, which cron and systemd must hear of. Each write of the log fails, so none of
// the run's lines is there.
TEST(LogOfARun, LogThatCannotBeKeptEndsTheRunWithExitCode1) {
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "needs /bin/bash";
    kesp_test::World world;
    ASSERT_EQ(world.run().exit_code, 0);
    kesp_test::StoredMsg msg;
    msg.from_user = "Ann Second";
    msg.to_user = "Tom Third";
    msg.orig_node = 2;
    msg.dest_node = 3;
    msg.text = "Hello\r";
    kesp_test::write_message(world.netmail(), 1, msg);
    const std::string log_path = world.path("KESP.LOG");
    std::string old_log = read_file(log_path);
    while (old_log.size() < 20000) old_log += "# 01:00:00  a line of an earlier run\n";
    kesp_test::write_file(log_path, old_log);
    world.write_files();
    const kesp_test::RunResult limited = kesp_test::run_program(
        "/bin/bash", {"-c", "ulimit -f 16; exec \"$0\"", kesp_test::kesp_binary()}, world.root.path,
        {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"}, {"KESP_CLOCK", std::to_string(world.clock)}});
    EXPECT_EQ(limited.exit_code, 1);
    EXPECT_EQ(limited.err, "Error: can't write log file C:\\KESP.LOG: File too large\n");
    EXPECT_EQ(read_file(log_path), old_log);
    EXPECT_NE(read_file(world.netmail_file("1.msg")).find(world.via_end("2:280/1")), std::string::npos);
    EXPECT_TRUE(kesp_test::path_exists(world.netmail_file("kesp.mrk")));

    // With the log writable again, a run that finds nothing new exits 0.
    const kesp_test::RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
}

} // namespace
