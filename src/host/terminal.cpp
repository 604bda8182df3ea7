// Drawing the virtual screen on a terminal.
//
// The program takes the alternate screen buffer for the run, so the terminal's own
// contents and cursor come back when it leaves. Cells are sent as UTF-8 (CP437 mapped
// to Unicode) with the PC attribute mapped to the 16 ANSI colours: the low nibble the
// foreground (bit 3 gives the bright colour), bits 4-6 the background. The blink bit
// (0x80) is not shown. Only the cells that changed since the last drawing are sent.
//
// For the run the terminal's echo is switched off, so that keys typed meanwhile (and
// the "^C" of an ignored Ctrl-C) do not land on the windows; its line mode stays, since
// the program reads no keys. Keys typed during the run are dropped when the terminal's
// modes are put back. A program in the background of its terminal leaves the modes
// alone: the keys are not its to see, and changing them would stop it (SIGTTOU).
//
// The terminal is given back at every end of the process: by the exit clean-up, by an
// atexit handler as a second line, and by handlers of the signals that would end the
// process without either (termination and crash signals), which put the modes back,
// write the restoring sequence and then let the signal take its course. SIGKILL cannot
// be caught: after one, "reset" or "stty sane" gives the terminal back.
#include "host/terminal.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace kesp {
namespace {

// CP437 as Unicode code points; 0x00 shows as a blank.
constexpr char16_t CP437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// PC colour number (blue = 1, green = 2, red = 4) to ANSI (red = 1, green = 2, blue = 4).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What the terminal gets back: colours reset, cursor shown, normal screen.
constexpr char RESTORE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

volatile sig_atomic_t terminal_taken = 0;

// The terminal's modes as they were, while the run has echo switched off.
struct termios saved_modes {};
volatile sig_atomic_t modes_changed = 0;

struct Shown {
    std::vector<ScreenCell> cells;
    int cols = 0;
    int cursor_row = -1, cursor_col = -1;
    int cursor_visible = -1;
};
Shown shown;

char utf8[256][4];

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void build_utf8() {
    for (int i = 0; i < 256; ++i) {
        unsigned code = CP437[i];
        char* out = utf8[i];
        if (code < 0x80) {
            out[0] = static_cast<char>(code);
            out[1] = 0;
        } else if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            out[2] = 0;
        } else {
            out[0] = static_cast<char>(0xE0 | (code >> 12));
            out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (code & 0x3F));
            out[3] = 0;
        }
    }
}

void append_sgr(std::string& out, int attr) {
    int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    out += std::to_string((attr & 0x08 ? 90 : 30) + ANSI_COLOUR[fg]);
    out += ';';
    out += std::to_string(40 + ANSI_COLOUR[bg]);
    out += 'm';
}

void append_move(std::string& out, int row, int col) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(col + 1);
    out += 'H';
}

// Echo off, when this process is in the foreground of the terminal (or the terminal
// is not its controlling one). NOFLSH too: Ctrl-C is ignored for the run, and without
// it the terminal would still throw away the drawing it has queued and not yet shown.
void silence_keys() {
    if (::tcgetattr(STDOUT_FILENO, &saved_modes) != 0) return;
    const pid_t foreground = ::tcgetpgrp(STDOUT_FILENO);
    if (foreground != -1 && foreground != ::getpgrp()) return;
    struct termios quiet = saved_modes;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= NOFLSH;
    if (::tcsetattr(STDOUT_FILENO, TCSANOW, &quiet) == 0) modes_changed = 1;
}

// The saved modes back, dropping what was typed meanwhile. Safe in a signal handler;
// SIGTTOU is held meanwhile, so that a run sent to the background is not stopped.
void restore_keys() {
    if (!modes_changed) return;
    modes_changed = 0;
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    while (::tcsetattr(STDOUT_FILENO, TCSAFLUSH, &saved_modes) != 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void restore_on_signal(int signal_number) {
    if (terminal_taken) {
        ssize_t ignored = ::write(STDOUT_FILENO, RESTORE, sizeof RESTORE - 1);
        (void)ignored;
        terminal_taken = 0;
    }
    restore_keys();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void catch_ending_signals() {
    static const int signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    for (int s : signals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = restore_on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(s, &action, nullptr);
    }
}

void end_at_exit() { terminal_end(); }

} // namespace

const char* cp437_utf8(unsigned char ch) {
    if (utf8[0x41][0] == 0) build_utf8();
    return utf8[ch];
}

bool terminal_start(int& rows, int& cols) {
    if (terminal_taken) terminal_end();
    if (!::isatty(STDOUT_FILENO)) return false;
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0) return false;
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        cols = size.ws_col;
    }
    cp437_utf8(' ');
    shown = Shown{};
    static bool registered = false;
    if (!registered) {
        std::atexit(end_at_exit);
        registered = true;
    }
    catch_ending_signals();
    silence_keys();
    terminal_taken = 1;
    static const char enter[] = "\x1b[?1049h\x1b[0m\x1b[2J\x1b[H";
    write_all(enter, sizeof enter - 1);
    return true;
}

void terminal_draw(const ScreenImage& image, int cursor_row, int cursor_col, bool cursor_visible) {
    if (!terminal_taken) return;
    if (shown.cols != image.cols || shown.cells.size() != image.cells.size()) {
        shown.cells.assign(image.cells.size(), ScreenCell{0, 0xFF});  // matches no real cell
        shown.cols = image.cols;
    }
    std::string out;
    int last_attr = -1, next_row = -1, next_col = -1;
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(image.cols) +
                            static_cast<std::size_t>(c);
            const ScreenCell& cell = image.cells[i];
            if (cell.ch == shown.cells[i].ch && cell.attr == shown.cells[i].attr) continue;
            if (r != next_row || c != next_col) append_move(out, r, c);
            if (cell.attr != last_attr) {
                append_sgr(out, cell.attr);
                last_attr = cell.attr;
            }
            out += cp437_utf8(cell.ch);
            shown.cells[i] = cell;
            next_row = r;
            next_col = c + 1;
        }
    }
    if (!out.empty() || cursor_row != shown.cursor_row || cursor_col != shown.cursor_col) {
        int row = std::max(0, std::min(cursor_row, image.rows - 1));
        int col = std::max(0, std::min(cursor_col, image.cols - 1));
        append_move(out, row, col);
        shown.cursor_row = cursor_row;
        shown.cursor_col = cursor_col;
    }
    if (static_cast<int>(cursor_visible) != shown.cursor_visible) {
        out += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
        shown.cursor_visible = cursor_visible;
    }
    if (!out.empty()) write_all(out.data(), out.size());
}

void terminal_bell() {
    if (terminal_taken) write_all("\a", 1);
}

void terminal_sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    struct timespec wait {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void terminal_end() {
    if (!terminal_taken) return;
    terminal_taken = 0;
    write_all(RESTORE, sizeof RESTORE - 1);
    restore_keys();
}

bool terminal_handles(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == restore_on_signal;
}

} // namespace kesp
