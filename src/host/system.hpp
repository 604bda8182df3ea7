// Process-wide services of the host: the clock, signals, the DOS version test.
#pragma once

#include <cstdint>

namespace kesp {

// The clock's date and time as seconds since 1970 (the host's time, broken down as
// local time by the program's own zone rules and taken back through dtoxtime).
// KESP_CLOCK (decimal seconds since 1970), when set, stands in for the host's time, so
// that tests can fix the clock.
std::int64_t clock_seconds();
// The host's current time (KESP_CLOCK when set) without any zone conversion.
std::int64_t host_seconds();
// Milliseconds since the program started (the processor clock).
std::uint32_t clock_millis();

// Ctrl-C: SIGINT ignored for the whole run.
void ignore_interrupts();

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

} // namespace kesp
