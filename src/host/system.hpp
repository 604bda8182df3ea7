// Process-wide services of the host: the clock, signals, the DOS version test, and the
// host module's reset.
#pragma once

#include <cstdint>

namespace kesp {

// The current time as seconds since 1970 UTC, as the host's clock gives them (never
// taken through local date fields, which repeat an hour at the end of summer time).
// KESP_CLOCK (decimal seconds since 1970), when set, stands in for the host's time, so
// that tests can fix the clock.
std::int64_t clock_seconds();
// The same seconds: the host's current time (KESP_CLOCK when set).
std::int64_t host_seconds();
// Milliseconds since the program started (the processor clock); always 0 while
// KESP_CLOCK fixes the clock, which then stands still, so that runs under a fixed
// clock issue the same MSGID serials.
std::uint32_t clock_millis();

// Ctrl-C: SIGINT ignored for the whole run.
void ignore_interrupts();
// SIGXFSZ ignored, so that a write beyond the file-size limit (ulimit -f) fails with
// EFBIG and takes the path of a full disk instead of killing the run.
void ignore_file_size_signal();

// While held, SIGTERM, SIGHUP and SIGQUIT are blocked, so that a message file being
// rewritten is never left half-written; release lets a pending one take effect (it
// ends the run through std::exit(1), so that the exit clean-up runs).
void hold_signals();
void release_signals();
// While the signals are held: one of them that has arrived ends the run now, as
// release_signals would, without letting the others through. Lets a job held as a
// whole stop between two of its steps, with no moment in which a signal is let in.
void stop_if_asked();

// The MS-DOS version test: always passes here.
bool dos_version_ok();

// Whether the program runs with root's rights (effective user id 0).
bool running_as_root();

// The host module's state as at the start of the run: the screen kit's (see
// reset_screen_state), no folder listed, no failed open recorded, the signals not held.
void reset_host_state();

} // namespace kesp
