// The screen kit: a virtual text screen of cells (CP437 character byte and PC
// attribute byte) with a stack of windows. On a terminal it is drawn with ANSI
// sequences on the alternate screen; otherwise (cron, a pipe, a test) it is headless:
// 25 x 80, nothing drawn, no bell, no waits.
//
// Attribute byte: low nibble foreground, bit 3 intensity, high nibble background.
// Box type: low seven bits the border style (0 single, 1 double, 2 single horizontal
// and double vertical, 3 double horizontal and single vertical, 4 half blocks,
// 5 none); bit 0x80 opens the window exploding.
// The escape "\eI" in window text toggles the intensity bit and takes no column.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kesp {

struct ScreenCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;

    friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

struct ScreenImage {
    int rows = 0;
    int cols = 0;
    std::vector<ScreenCell> cells;
};

// Prepares the screen (also starts it afresh: no windows, blank cells, cursor at the
// top left); afterwards its rows and columns are known.
void init_screen();
// Gives the terminal back: normal screen, cursor shown. Harmless when headless.
void end_screen();
int screen_rows();
int screen_cols();
bool screen_headless();
// For a headless screen nobody will look at (the program's own, without a terminal):
// from here until the next init_screen, windows open, move and close with their
// geometry and the cursor kept, but no cell is drawn, saved or put back, and window text
// is not even formatted. Only a test looks at a headless screen's cells; on a terminal
// this does nothing.
void leave_screen_unseen();
bool screen_unseen();

void get_cursor(int& row, int& col);
void set_cursor(int row, int col);
void hide_cursor();
void show_cursor();
bool cursor_shown();

std::unique_ptr<ScreenImage> save_screen();
void restore_screen(std::unique_ptr<ScreenImage> image);

void set_fill_char(std::uint8_t ch);
void set_explode_pause(int milliseconds);

// Returns a non-zero handle.
int open_window(int top, int left, int bottom, int right, int box_type, int border_attr, int text_attr);
// flags: 1 centre horizontally, 2 vertically, 3 both.
int open_window_centred(int flags, int top, int left, int bottom, int right, int box_type,
                        int border_attr, int text_attr);
void add_shadow(int attr);
void remove_shadow();
// position: 1 left, 2 centred, 3 right.
void set_title(const char* title, int position, int attr);
void move_window(int row, int col);
void set_text_attr(int attr);
void win_putc(char ch);
void win_puts(const char* text);
void win_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void close_window();
void close_all_windows();
void bell();
void delay_ms(int milliseconds);

// For tests: while headless, delay_ms calls this hook (when set) instead of doing
// nothing, so that a test can look at a box while it is on the screen.
using DelayHook = void (*)(int milliseconds);
void set_delay_hook(DelayHook hook);

// The virtual screen as it stands, the number of open windows, and how often the bell
// has sounded (counted headless too, where it makes no sound) (for tests).
const ScreenImage& screen_contents();
int window_count();
int bells_rung();

// The window kit as at start: the terminal given back, a blank headless screen, no
// windows, no delay hook, no bells rung (part of reset_host_state).
void reset_screen_state();

} // namespace kesp
