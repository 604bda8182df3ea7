// The error and message boxes, and the log file.
//
// Both boxes are three rows high and open near the cursor, where the last output left
// it: two rows below it, or four rows above it when it stands on row 21 or lower, so
// that the box never hides the line just written. A box too wide for the screen is not
// shown. Without a terminal its text goes to standard error as one line, "Error: <text>"
// or "<text>", and the box is laid out on the virtual screen only while somebody looks
// at it (a test; kesp leaves that screen unseen).
//
// Log lines: mark, blank, "%H:%M:%S", two blanks, the text (at most 127 characters).
// A log text often holds what a sender wrote (From, To, Subject, kludge values): each
// control byte in it (below 0x20, and 0x7F) is written as a caret and the letter of
// the control key, "^J" for a line feed, "^[" for ESC, "^?" for DEL, so that no text
// can start a line of its own or move the terminal that shows the log. The headless
// box line on standard error is written the same way.
// A run starts with the header "----------  %a %e %b %y, Kesp 1.44+", after an empty
// line when the file already held earlier runs.
#include "output/output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/screen.hpp"
#include "host/system.hpp"
#include "output/version.hpp"
#include "time/ctime.hpp"
#include "time/format.hpp"

namespace kesp {
namespace {

constexpr int BOX_TEXT_ATTR = 0x4E;
constexpr int BOX_BORDER_ATTR = 0x4F;
constexpr int SHADOW_ATTR = 0x08;
constexpr int ERROR_BOX_MS = 10000;
constexpr int MESSAGE_BOX_MS = 5000;
constexpr std::size_t LOG_TEXT_MAX = 127;

enum BoxKind { ERROR_BOX, MESSAGE_BOX };

// The characters a text takes on the screen: from the space upwards, "\eI" not at all.
int visible_length(const std::string& text) {
    int length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) >= 0x20) ++length;
    }
    return length;
}

std::string without_escapes(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == 'I') ++i;
        else plain += text[i];
    }
    return plain;
}

// `text` with every control byte as its caret form, cut to `limit` characters without
// splitting a caret form.
std::string visible_text(const std::string& text, std::size_t limit) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F;
        if (shown.size() + (control ? 2 : 1) > limit) break;
        if (control) {
            shown += '^';
            shown += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
        } else {
            shown += c;
        }
    }
    return shown;
}

void show_box(BoxKind kind, const std::string& text, bool ring) {
    if (screen_headless()) {
        const std::string plain = without_escapes(text);
        std::string line = (kind == ERROR_BOX ? "Error: " : "") + visible_text(plain, plain.size() * 2) + "\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    remove_shadow();
    int width = visible_length(text) + 3;
    int row, col;
    get_cursor(row, col);
    int top = row > 20 ? row - 4 : row + 2;
    int left = col + width < screen_cols() - 3 ? col : screen_cols() - width - 4;
    if (left < 0) {
        add_shadow(SHADOW_ATTR);
        return;
    }
    if (kind == ERROR_BOX) {
        open_window_centred(1, top, left, top + 2, left + width, 0x80, BOX_BORDER_ATTR, BOX_BORDER_ATTR);
        add_shadow(SHADOW_ATTR);
        set_title(" Error ", 2, BOX_BORDER_ATTR);
    } else {
        open_window(top, left, top + 2, left + width, 0x80, BOX_BORDER_ATTR, BOX_BORDER_ATTR);
        add_shadow(SHADOW_ATTR);
    }
    set_text_attr(BOX_TEXT_ATTR);
    win_putc(' ');
    win_puts(text.c_str());
    if (ring) bell();
    delay_ms(kind == ERROR_BOX ? ERROR_BOX_MS : MESSAGE_BOX_MS);
    close_window();
    set_cursor(row, col);
    add_shadow(SHADOW_ATTR);
}

HostFile log_file;
std::string log_name;
bool log_failed = false;   // reported once per run
bool log_held = false;
std::string held_lines;
// Configuration errors found before the log was open, and the count of all of them.
std::vector<std::string> config_errors_kept;
std::size_t config_errors = 0;

// A log that cannot be written is said on standard error (once), so that cron mails
// it; the run goes on, and its exit code says it (log_write_failed). What a full disk or a file-size limit let through of the text
// is taken back, so that the log holds no half line for the next run's lines to
// follow on.
void log_write(const std::string& text) {
    if (file_append(log_file, text.data(), text.size())) return;
    const int error = errno;
    if (log_failed) return;
    log_failed = true;
    std::string line = "Error: can't write log file " + log_name + ": " + std::strerror(error) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string format_text(std::size_t limit, const char* format, va_list args) {
    std::string text(limit + 1, '\0');
    int n = std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(n < 0 ? 0 : std::min(static_cast<std::size_t>(n), limit));
    return text;
}

void show_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_box(ERROR_BOX, text, true);
}

void show_message(const char* format, int ring, ...) {
    va_list args;
    va_start(args, ring);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_box(MESSAGE_BOX, text, ring != 0);
}

namespace {

// The clock of the log lines, "%H:%M:%S", made anew only when the second has changed:
// a pass writes thousands of lines a second.
struct LogClock {
    bool made = false;
    std::int64_t seconds = 0;
    char text[16] = "";
};
LogClock log_clock;

const char* log_clock_text() {
    const std::int64_t now = clock_seconds();
    if (!log_clock.made || now != log_clock.seconds) {
        format_time(log_clock.text, sizeof log_clock.text, "%H:%M:%S", local_fields(now));
        log_clock.seconds = now;
        log_clock.made = true;
    }
    return log_clock.text;
}

// One log line, kept back while the log is held unless `now`.
void log_formatted(bool now, char mark, const char* format, va_list args) {
    if (!log_file.is_open()) return;
    const std::string text = visible_text(format_text(LOG_TEXT_MAX, format, args), LOG_TEXT_MAX);
    const char* clock = log_clock_text();
    std::string line;
    line.reserve(text.size() + 16);
    line += mark;
    line += ' ';
    line += clock;
    line += "  ";
    line += text;
    line += '\n';
    if (log_held && !now) held_lines += line;
    else log_write(line);
}

} // namespace

void log_line(char mark, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_formatted(false, mark, format, args);
    va_end(args);
}

void log_line_now(char mark, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_formatted(true, mark, format, args);
    va_end(args);
}

void hold_log_lines() { log_held = true; }

void write_held_log_lines() {
    log_held = false;
    if (!held_lines.empty() && log_file.is_open()) log_write(held_lines);
    held_lines.clear();
}

void drop_held_log_lines() {
    log_held = false;
    held_lines.clear();
}

bool open_log(const std::string& dos_path) {
    close_log();
    // The zone rules may have changed since a log was last open (a test's new zone).
    log_clock = LogClock{};
    bool existed = file_exists(dos_path);
    if (!file_open(log_file, dos_path, OPEN_APPEND, SHARE_DENY_NONE)) return false;
    log_name = dos_path;
    log_failed = false;
    if (existed) log_write("\n");
    char date[128];
    format_time(date, sizeof date, "----------  %a %e %b %y", local_fields(clock_seconds()));
    char header[192];
    std::snprintf(header, sizeof header, "%s, Kesp %d.%02d%s%s\n", date, VERSION_MAJOR, VERSION_MINOR, "",
                  VERSION_SUFFIX);
    log_write(header);
    for (const std::string& text : config_errors_kept) log_line_now('!', "%s", text.c_str());
    config_errors_kept.clear();
    return true;
}

void log_config_error(const std::string& text) {
    ++config_errors;
    if (log_file.is_open()) log_line_now('!', "%s", text.c_str());
    else config_errors_kept.push_back(text);
}

std::size_t config_error_count() { return config_errors; }

void forget_config_errors() {
    config_errors_kept.clear();
    config_errors = 0;
}

void close_log() {
    write_held_log_lines();
    file_close(log_file);
}

bool log_is_open() { return log_file.is_open(); }

bool log_write_failed() { return log_failed; }

namespace {
int failure_exit_code = 1;
} // namespace

void set_failure_exit_code(int code) { failure_exit_code = code; }

void end_run(int code) {
    write_held_log_lines();
    std::exit(code == 1 ? failure_exit_code : code);
}

void fail_run(FailLog log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_text(BOX_TEXT_MAX, format, args);
    va_end(args);
    show_error("%s", text.c_str());
    if (log == FAIL_LOGGED) log_line('!', "%s", text.c_str());
    end_run(1);
}

void reset_output_state() {
    drop_held_log_lines();
    log_clock = LogClock{};
    close_log();
    log_name.clear();
    log_failed = false;
    forget_config_errors();
    failure_exit_code = 1;
}

} // namespace kesp
