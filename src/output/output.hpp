// The run's output: screen boxes and the log, the operator-facing output every module
// uses, and the one way to end a failed run.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace kesp {

// The longest text of a box.
constexpr std::size_t BOX_TEXT_MAX = 255;

// `format` filled from `args` by the printf rules, cut to at most `limit` characters.
std::string format_text(std::size_t limit, const char* format, va_list args);

// The error box: formatted text (at most 255 characters), bell, ten seconds.
// Returns to the caller, which decides whether the run ends.
void show_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The message box: five seconds, with the bell when `bell` is non-zero.
void show_message(const char* format, int bell, ...) __attribute__((format(printf, 1, 3)));

// One log line: mark, blank, "%H:%M:%S", two blanks, the text (cut to 127
// characters), newline. Does nothing while no log file is open.
void log_line(char mark, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Holding the log: while held, log lines are kept back in memory; they are written by
// write_held_log_lines (in order, as one write) or forgotten by drop_held_log_lines.
// The netmail pass holds the lines about a message until everything they tell of is
// on disk, so that the log never names an action a failed or killed run did not do.
// end_run writes lines still held.
void hold_log_lines();
// A log line written at once, even while lines are held: for a problem that stays
// true whatever becomes of the message in hand (a folder or state file that cannot
// be written).
void log_line_now(char mark, const char* format, ...) __attribute__((format(printf, 2, 3)));
void write_held_log_lines();
void drop_held_log_lines();

// A configuration error that the run goes on after (the error box has shown it). The
// configuration is read before the log opens, so such errors are kept and open_log
// writes them right after the run header, each as a '!' line of at most 127
// characters; while a log is open, the line is written at once.
void log_config_error(const std::string& text);
// How many configuration errors the run went on after, so far.
std::size_t config_error_count();
// None kept or counted, as at the start of a run (for a process that reads one
// configuration after another, such as a fuzz target).
void forget_config_errors();

// Opens the log named by the settings and writes the run header, then the kept
// configuration errors; false when the file cannot be opened.
bool open_log(const std::string& dos_path);
void close_log();
bool log_is_open();
// Whether a line of this run could not be written to its log (said once on standard
// error): the run does its work all the same, and then ends with exit code 1.
bool log_write_failed();

// Ends the run with `code`; the exit clean-up runs.
[[noreturn]] void end_run(int code);

// Whether fail_run also writes its text to the log.
enum FailLog { FAIL_UNLOGGED, FAIL_LOGGED };
// Ends a failed run: the text in the error box, with FAIL_LOGGED also as a '!' log line
// (cut to the log's 127 characters), then end_run(1). Clean-up of the caller's own
// (removing a file, releasing the message buffer so that the box can be drawn) comes
// before the call.
[[noreturn]] void fail_run(FailLog log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The exit code that end_run(1), the end of a failed run, gives instead of 1: another
// executable built from the same library may want its own (kespq ends with 2).
void set_failure_exit_code(int code);

// The output kit as at start: no lines held (those held are dropped, not written), no
// configuration error kept or counted, the log closed and not yet found unwritable,
// the failure exit code 1 (part of reset_driver_state).
void reset_output_state();

} // namespace kesp
