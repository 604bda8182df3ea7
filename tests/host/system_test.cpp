// The clock, held signals, Ctrl-C and the host module's reset.
#include "host/system.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "support/env.hpp"
#include "support/support.hpp"
#include "time/ctime.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

namespace {

TEST(Clock, KespClockFixesTheTime) {
    kesp_test::ScopedEnv env;
    env.set("KESPTZ", std::nullopt);
    env.set("TZ", std::nullopt);
    env.set("KESP_CLOCK", "674832600");
    EXPECT_EQ(kesp::host_seconds(), 674832600);
    EXPECT_EQ(kesp::clock_seconds(), 674832600);
    // Under any zone the clock is the same instant.
    env.set("KESPTZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(kesp::clock_seconds(), 674832600);
    env.set("KESPTZ", "EST5");
    EXPECT_EQ(kesp::clock_seconds(), 674832600);
    // The clock is UTC seconds, never taken back through local date fields: not in the
    // hour that repeats when summer time ends (02:30 CEST, 00:30 UTC, reads as 02:30
    // CET an hour later), nor in a summer with a shift of half an hour.
    const struct {
        const char* zone;
        const char* clock;
    } zones[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", "1635640200"},
        {"LHST-10:30LHDT-0:30,M10.1.0,M4.1.0", "1642000000"},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        env.set("KESPTZ", z.zone);
        env.set("KESP_CLOCK", z.clock);
        kesp::read_zone();
        EXPECT_EQ(kesp::clock_seconds(), std::stoll(z.clock));
    }
    env.set("KESPTZ", std::nullopt);
    env.set("KESP_CLOCK", "674832600");
    kesp::read_zone();

    env.set("KESP_CLOCK", "not a number");
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_LE(std::abs(kesp::clock_seconds() - now), 2);
    env.set("KESP_CLOCK", std::nullopt);
    EXPECT_LE(std::abs(kesp::clock_seconds() - now), 2);
}

TEST(Clock, MillisecondsGrow) {
    std::uint32_t a = kesp::clock_millis();
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    EXPECT_GE(kesp::clock_millis() - a, 19u);
}

TEST(Signals, InterruptIsIgnored) {
    EXPECT_EXIT(
        {
            kesp::ignore_interrupts();
            std::raise(SIGINT);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(Signals, HeldTerminationEndsTheRunOnRelease) {
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("clean-up ran", stderr); });
            kesp::hold_signals();
            std::raise(SIGTERM);
            std::fputs("still running;", stderr);
            kesp::release_signals();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "still running;clean-up ran");
    // Without a pending signal the run goes on.
    kesp::hold_signals();
    kesp::release_signals();
    EXPECT_TRUE(kesp::dos_version_ok());
}

// What one test leaves in the host layer is gone after the reset run before each test,
// as in a new run: the folder listing kept for the run, the last failed open, signals
// held and never released.
TEST(HostReset, LeavesTheHostAsANewRunFindsIt) {
    const std::string no_failure = kesp::open_failure_text();
    kesp_test::TempDir tree;
    kesp_test::ScopedEnv env;
    env.set("KESP_DRIVE_C", tree.path);
    kesp_test::make_dirs(tree.file("Out"));
    EXPECT_EQ(kesp::host_path("C:\\OUT\\A.MSG"), tree.path + "/Out/A.MSG");
    kesp_test::write_file(tree.file("Out/b.msg"), "x");
    EXPECT_EQ(kesp::host_path("C:\\OUT\\B.MSG"), tree.path + "/Out/B.MSG");   // not in the listing
    kesp::HostFile file;
    EXPECT_FALSE(kesp::file_open(file, "C:\\Out\\none.msg", kesp::OPEN_READ, kesp::SHARE_DENY_NONE));
    EXPECT_NE(kesp::open_failure_text(), no_failure);
    kesp::hold_signals();
    kesp::hold_signals();

    kesp::reset_host_state();
    EXPECT_EQ(kesp::host_path("C:\\OUT\\B.MSG"), tree.path + "/Out/b.msg");   // listed anew
    EXPECT_EQ(kesp::open_failure_text(), no_failure);
    // The signals are let through, and the next hold is the first again: it holds
    // them, and one release lets them through.
    auto held = [] {
        sigset_t blocked;
        EXPECT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
        return sigismember(&blocked, SIGTERM) == 1;
    };
    EXPECT_FALSE(held());
    kesp::hold_signals();
    EXPECT_TRUE(held());
    kesp::release_signals();
    EXPECT_FALSE(held());
}

} // namespace
