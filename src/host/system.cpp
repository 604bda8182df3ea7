// The clock, signals, the DOS version test and the host module's reset.
#include "host/system.hpp"

#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "host/terminal.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace kesp {

namespace {

// Steady, so setting the system clock during a run cannot make clock_millis jump or go backwards.
const auto program_start = std::chrono::steady_clock::now();

constexpr int HELD_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};

sigset_t held_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : HELD_SIGNALS) sigaddset(&set, sig);
    return set;
}

// Holds nest: after two holds and one release the depth is 1 and the signals are still blocked.
int hold_depth = 0;

} // namespace

std::int64_t host_seconds() {
    if (const char* fixed = std::getenv("KESP_CLOCK")) {
        char* end = nullptr;
        long long value = std::strtoll(fixed, &end, 10);
        // The whole value must parse: for "12x" the parse stops at the x, and for an empty value
        // end stays at fixed, so both fall through to the system time.
        if (end != fixed && *end == '\0') return value;
    }
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::int64_t clock_seconds() { return host_seconds(); }

std::uint32_t clock_millis() {
    if (std::getenv("KESP_CLOCK")) return 0;
    auto elapsed = std::chrono::steady_clock::now() - program_start;
    // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void ignore_interrupts() { ::signal(SIGINT, SIG_IGN); }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void hold_signals() {
    if (hold_depth++ > 0) return;
    sigset_t set = held_set();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void stop_if_asked() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    for (int sig : HELD_SIGNALS) {
        if (!sigismember(&pending, sig)) continue;
        // Only queried, not changed: a pending signal whose action is SIG_IGN, as SIGHUP under
        // nohup, does not end the run.
        struct sigaction action {};
        ::sigaction(sig, nullptr, &action);
        // A signal that would have ended the program ends the run, clean-up included
        // (on a terminal its handler would only give the terminal back first).
        if (action.sa_handler == SIG_DFL || terminal_handles(sig)) std::exit(1);
    }
}

void release_signals() {
    // A release without a hold returns here, before the decrement, so the depth never drops below
    // zero.
    if (hold_depth == 0 || --hold_depth > 0) return;
    // Must come before the unblocking, which would deliver a pending signal at once and end the
    // process without the exit handlers.
    stop_if_asked();
    sigset_t set = held_set();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool dos_version_ok() { return true; }

bool running_as_root() { return ::geteuid() == 0; }

void reset_host_state() {
    reset_screen_state();
    reset_paths_state();
    reset_files_state();
    if (hold_depth > 0) {
        hold_depth = 0;
        sigset_t set = held_set();
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    }
}

} // namespace kesp
