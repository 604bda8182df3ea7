// The clock, held signals and Ctrl-C.
#include "host/system.hpp"
#include "support/env.hpp"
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
    // Under a zone the clock is taken back through its local fields: the same instant.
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

} // namespace
