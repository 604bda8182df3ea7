// The virtual screen and its window stack.
//
// Every operation works on the virtual screen (rows x columns cells of a CP437
// character and a PC attribute); on a terminal the changed cells are drawn after each
// operation (terminal.cpp). A window remembers the cells it covers and, while it has a
// shadow, the cells its shadow darkens; closing or moving it puts them back. Windows
// close in stack order only, so these saved cells are always what lies beneath.
//
// Window geometry: the border takes the outer rows and columns of the rectangle, the
// interior the rest. Border style 5 ("no border") keeps that margin and draws it with
// blanks, so every style gives the same interior. A shadow darkens, with the shadow
// attribute and the characters kept, the two columns right of the window (from its
// second row to one row below it) and the row below it (from its third column on).
#include "host/screen.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/terminal.hpp"

namespace kesp {
namespace {

constexpr int HEADLESS_ROWS = 25;
constexpr int HEADLESS_COLS = 80;

struct SavedCell {
    int row;
    int col;
    ScreenCell cell;
};

struct Window {
    int handle = 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    int style = 0;
    int border_attr = 0;
    int text_attr = 0;
    int row = 0, col = 0;               // cursor inside the interior
    int cursor_row = 0, cursor_col = 0; // hardware cursor when the window was opened
    std::vector<SavedCell> under;       // cells covered by the window
    bool shadowed = false;
    int shadow_attr = 0;
    std::vector<SavedCell> shadow_under;

    int inner_rows() const { return bottom - top - 1; }
    int inner_cols() const { return right - left - 1; }
};

// Corner and line characters per border style: top-left, top-right, bottom-left,
// bottom-right, top line, bottom line, left side, right side.
constexpr std::uint8_t BORDERS[6][8] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // single
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},  // double
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA},  // single horizontal, double vertical
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},  // double horizontal, single vertical
    {0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB, 0xDB},  // half blocks
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // none
};

ScreenImage make_blank(int rows, int cols) {
    ScreenImage image;
    image.rows = rows;
    image.cols = cols;
    image.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), ScreenCell{});
    return image;
}

struct ScreenState {
    ScreenImage image = make_blank(HEADLESS_ROWS, HEADLESS_COLS);
    bool headless = true;
    bool unseen = false;   // headless, and nobody looks at the cells
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    std::uint8_t fill_char = ' ';
    int explode_pause = 0;
    int next_handle = 1;
    std::vector<Window> windows;
};

ScreenState screen;
DelayHook delay_hook = nullptr;
int bell_count = 0;

bool on_screen(int row, int col) {
    return row >= 0 && col >= 0 && row < screen.image.rows && col < screen.image.cols;
}

ScreenCell& cell_at(int row, int col) {
    return screen.image.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(screen.image.cols) +
                              static_cast<std::size_t>(col)];
}

void put_cell(int row, int col, std::uint8_t ch, int attr) {
    if (!on_screen(row, col)) return;
    ScreenCell& cell = cell_at(row, col);
    cell.ch = ch;
    cell.attr = static_cast<std::uint8_t>(attr);
}

// The on-screen cells of a rectangle.
std::vector<SavedCell> save_rect(int top, int left, int bottom, int right) {
    std::vector<SavedCell> saved;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c)
            if (on_screen(r, c)) saved.push_back({r, c, cell_at(r, c)});
    return saved;
}

void put_back(const std::vector<SavedCell>& saved, int row_shift = 0, int col_shift = 0) {
    for (const SavedCell& s : saved)
        put_cell(s.row + row_shift, s.col + col_shift, s.cell.ch, s.cell.attr);
}

void refresh() {
    if (!screen.headless)
        terminal_draw(screen.image, screen.cursor_row, screen.cursor_col, screen.cursor_visible);
}

Window* active() { return screen.windows.empty() ? nullptr : &screen.windows.back(); }

void place_cursor(const Window& w) {
    screen.cursor_row = w.top + 1 + w.row;
    screen.cursor_col = w.left + 1 + w.col;
}

// Border and blank interior over the given rectangle.
void draw_frame(int top, int left, int bottom, int right, int style, int border_attr, int text_attr,
                std::uint8_t fill) {
    const std::uint8_t* b = BORDERS[style];
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c) {
            std::uint8_t ch;
            int attr = border_attr;
            if (r == top) ch = c == left ? b[0] : c == right ? b[1] : b[4];
            else if (r == bottom) ch = c == left ? b[2] : c == right ? b[3] : b[5];
            else if (c == left) ch = b[6];
            else if (c == right) ch = b[7];
            else { ch = fill; attr = text_attr; }
            put_cell(r, c, ch, attr);
        }
    }
}

// The growth steps of an exploding window, drawn from the centre outwards.
void explode(const Window& w, std::uint8_t fill) {
    int mid_row = (w.top + w.bottom) / 2;
    int mid_col = (w.left + w.right) / 2;
    for (int step = 1;; ++step) {
        int top = std::max(w.top, mid_row - step), bottom = std::min(w.bottom, mid_row + step);
        int left = std::max(w.left, mid_col - 3 * step), right = std::min(w.right, mid_col + 3 * step);
        if (top == w.top && bottom == w.bottom && left == w.left && right == w.right) return;
        if (bottom > top && right > left) {
            draw_frame(top, left, bottom, right, w.style, w.border_attr, w.text_attr, fill);
            refresh();
            terminal_sleep(screen.explode_pause);
        }
    }
}

void shadow_cells(const Window& w, std::vector<SavedCell>& cells) {
    for (int r = w.top + 1; r <= w.bottom + 1; ++r)
        for (int c = w.right + 1; c <= w.right + 2; ++c)
            if (on_screen(r, c)) cells.push_back({r, c, cell_at(r, c)});
    for (int c = w.left + 2; c <= w.right; ++c)
        if (on_screen(w.bottom + 1, c)) cells.push_back({w.bottom + 1, c, cell_at(w.bottom + 1, c)});
}

void unshadow(Window& w) {
    if (!w.shadowed) return;
    put_back(w.shadow_under);
    w.shadow_under.clear();
    w.shadowed = false;
}

void shadow(Window& w, int attr) {
    unshadow(w);
    shadow_cells(w, w.shadow_under);
    for (const SavedCell& s : w.shadow_under) cell_at(s.row, s.col).attr = static_cast<std::uint8_t>(attr);
    w.shadowed = true;
    w.shadow_attr = attr;
}

void scroll_up(const Window& w) {
    for (int r = w.top + 1; r < w.bottom - 1; ++r)
        for (int c = w.left + 1; c < w.right; ++c)
            if (on_screen(r, c) && on_screen(r + 1, c)) cell_at(r, c) = cell_at(r + 1, c);
    for (int c = w.left + 1; c < w.right; ++c) put_cell(w.bottom - 1, c, ' ', w.text_attr);
}

void new_line(Window& w) {
    w.col = 0;
    if (++w.row >= w.inner_rows()) {
        w.row = std::max(0, w.inner_rows() - 1);
        scroll_up(w);
    }
}

// One character into the active window, without drawing.
void put_char(Window& w, char ch) {
    if (w.inner_rows() <= 0 || w.inner_cols() <= 0) return;
    if (ch == '\r') {
        w.col = 0;
    } else if (ch == '\n') {
        new_line(w);
    } else {
        // A full line wraps when the next character comes, so that a text that just
        // fills the line and ends with "\n" does not leave an empty line.
        if (w.col >= w.inner_cols()) new_line(w);
        put_cell(w.top + 1 + w.row, w.left + 1 + w.col, static_cast<std::uint8_t>(ch), w.text_attr);
        ++w.col;
    }
    place_cursor(w);
}

} // namespace

void init_screen() {
    screen.windows.clear();
    screen.cursor_row = screen.cursor_col = 0;
    screen.cursor_visible = true;
    screen.fill_char = ' ';
    screen.explode_pause = 0;
    int rows = HEADLESS_ROWS, cols = HEADLESS_COLS;
    screen.headless = !terminal_start(rows, cols);
    screen.unseen = false;
    screen.image = make_blank(rows, cols);
    refresh();
}

void end_screen() {
    if (!screen.headless) terminal_end();
    screen.headless = true;
}

int screen_rows() { return screen.image.rows; }
int screen_cols() { return screen.image.cols; }
bool screen_headless() { return screen.headless; }

void leave_screen_unseen() { screen.unseen = screen.headless; }

bool screen_unseen() { return screen.unseen; }

void get_cursor(int& row, int& col) {
    row = screen.cursor_row;
    col = screen.cursor_col;
}

void set_cursor(int row, int col) {
    screen.cursor_row = row;
    screen.cursor_col = col;
    refresh();
}

void hide_cursor() {
    screen.cursor_visible = false;
    refresh();
}

void show_cursor() {
    screen.cursor_visible = true;
    refresh();
}

bool cursor_shown() { return screen.cursor_visible; }

std::unique_ptr<ScreenImage> save_screen() { return std::make_unique<ScreenImage>(screen.image); }

void restore_screen(std::unique_ptr<ScreenImage> image) {
    if (!image || screen.unseen) return;
    for (int r = 0; r < std::min(image->rows, screen.image.rows); ++r)
        for (int c = 0; c < std::min(image->cols, screen.image.cols); ++c)
            cell_at(r, c) = image->cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(image->cols) +
                                         static_cast<std::size_t>(c)];
    refresh();
}

void set_fill_char(std::uint8_t ch) { screen.fill_char = ch; }
void set_explode_pause(int milliseconds) { screen.explode_pause = milliseconds; }

int open_window(int top, int left, int bottom, int right, int box_type, int border_attr, int text_attr) {
    Window w;
    w.handle = screen.next_handle++;
    w.top = std::min(top, bottom);
    w.bottom = std::max(top, bottom);
    w.left = std::min(left, right);
    w.right = std::max(left, right);
    w.style = std::min(box_type & 0x7F, 5);
    w.border_attr = border_attr;
    w.text_attr = text_attr;
    w.cursor_row = screen.cursor_row;
    w.cursor_col = screen.cursor_col;
    if (!screen.unseen) {
        w.under = save_rect(w.top, w.left, w.bottom, w.right);
        if ((box_type & 0x80) && !screen.headless) explode(w, screen.fill_char);
        draw_frame(w.top, w.left, w.bottom, w.right, w.style, w.border_attr, w.text_attr, screen.fill_char);
    }
    place_cursor(w);
    screen.windows.push_back(std::move(w));
    refresh();
    return screen.windows.back().handle;
}

int open_window_centred(int flags, int top, int left, int bottom, int right, int box_type, int border_attr,
                        int text_attr) {
    int height = std::abs(bottom - top) + 1;
    int width = std::abs(right - left) + 1;
    if (flags & 1) {
        left = (screen.image.cols - width) / 2;
        right = left + width - 1;
    }
    if (flags & 2) {
        top = (screen.image.rows - height) / 2;
        bottom = top + height - 1;
    }
    return open_window(top, left, bottom, right, box_type, border_attr, text_attr);
}

void add_shadow(int attr) {
    if (screen.unseen) return;
    if (Window* w = active()) {
        shadow(*w, attr);
        refresh();
    }
}

void remove_shadow() {
    if (screen.unseen) return;
    if (Window* w = active()) {
        unshadow(*w);
        refresh();
    }
}

void set_title(const char* title, int position, int attr) {
    Window* w = active();
    if (!w || !title || screen.unseen) return;
    int room = w->inner_cols();
    if (room <= 0) return;
    int length = std::min(static_cast<int>(std::strlen(title)), room);
    int start = w->left + 1;
    if (position == 2) start += (room - length) / 2;
    else if (position == 3) start = w->right - length;
    for (int i = 0; i < length; ++i) put_cell(w->top, start + i, static_cast<std::uint8_t>(title[i]), attr);
    refresh();
}

void move_window(int row, int col) {
    Window* w = active();
    if (!w) return;
    if (screen.unseen) {
        w->bottom += row - w->top;
        w->right += col - w->left;
        w->top = row;
        w->left = col;
        place_cursor(*w);
        return;
    }
    bool shadowed = w->shadowed;
    int shadow_attr = w->shadow_attr;
    unshadow(*w);
    std::vector<SavedCell> contents = save_rect(w->top, w->left, w->bottom, w->right);
    put_back(w->under);
    int row_shift = row - w->top, col_shift = col - w->left;
    w->top += row_shift;
    w->bottom += row_shift;
    w->left += col_shift;
    w->right += col_shift;
    w->under = save_rect(w->top, w->left, w->bottom, w->right);
    put_back(contents, row_shift, col_shift);
    if (shadowed) shadow(*w, shadow_attr);
    place_cursor(*w);
    refresh();
}

void set_text_attr(int attr) {
    if (Window* w = active()) w->text_attr = attr;
}

void win_putc(char ch) {
    if (screen.unseen) return;
    if (Window* w = active()) {
        put_char(*w, ch);
        refresh();
    }
}

void win_puts(const char* text) {
    Window* w = active();
    if (!w || !text || screen.unseen) return;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\x1b' && p[1] == 'I') {
            w->text_attr ^= 0x08;
            ++p;
            continue;
        }
        put_char(*w, *p);
    }
    refresh();
}

void win_printf(const char* format, ...) {
    if (screen.unseen) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    win_puts(text);
}

void close_window() {
    if (screen.windows.empty()) return;
    Window& w = screen.windows.back();
    if (!screen.unseen) {
        unshadow(w);
        put_back(w.under);
    }
    screen.cursor_row = w.cursor_row;
    screen.cursor_col = w.cursor_col;
    screen.windows.pop_back();
    refresh();
}

void close_all_windows() {
    while (!screen.windows.empty()) close_window();
}

int window_count() { return static_cast<int>(screen.windows.size()); }

void bell() {
    ++bell_count;
    if (!screen.headless) terminal_bell();
}

int bells_rung() { return bell_count; }

void delay_ms(int milliseconds) {
    if (!screen.headless) terminal_sleep(milliseconds);
    else if (delay_hook) delay_hook(milliseconds);
}

void set_delay_hook(DelayHook hook) { delay_hook = hook; }

const ScreenImage& screen_contents() { return screen.image; }

void reset_screen_state() {
    if (!screen.headless) terminal_end();
    screen = ScreenState{};
    delay_hook = nullptr;
    bell_count = 0;
}

} // namespace kesp
