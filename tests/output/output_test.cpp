// The error and message boxes: where they open, what they show, the headless lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/screen.hpp"
#include "output/output.hpp"

namespace {

// 73 characters: the widest text that still fits on 80 columns.
const char* const WIDEST = "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww";

// The screen as it stood while the box was up (the box's wait calls the hook).
std::optional<kesp::ScreenImage> during_box;
// The milliseconds passed to the last wait; 0 means that no box has waited since SetUp.
int box_wait = 0;

// Installed as the delay hook, a plain function pointer, so it hands its findings to the tests
// through the two variables above.
void look_at_box(int milliseconds) {
    during_box = kesp::screen_contents();
    box_wait = milliseconds;
}

// Cells are stored row by row: on 80 columns, row 2, column 5 is index 165. The reference lives no
// longer than the image.
const kesp::ScreenCell& cell(const kesp::ScreenImage& image, int row, int col) {
    return image.cells[static_cast<std::size_t>(row * image.cols + col)];
}

// Collects the characters of one row and leaves their attributes out; `col + length` must stay
// within the row.
std::string text_at(const kesp::ScreenImage& image, int row, int col, int length) {
    std::string text;
    for (int c = col; c < col + length; ++c) text += static_cast<char>(cell(image, row, c).ch);
    return text;
}

// Starts each test with two open windows, so the screen under a box has varied text and colours,
// and a box that failed to restore it would show up in the comparison.
struct BoxTest : ::testing::Test {
    void SetUp() override {
        kesp::init_screen();
        kesp::set_fill_char(0xB0);
        kesp::open_window(0, 0, 24, 79, 0, 0x0B, 0x09);
        kesp::set_fill_char(' ');
        kesp::open_window(2, 2, 7, 43, 0x81, 0x0A, 0x02);
        kesp::add_shadow(0x08);
        kesp::win_puts(" Banner");
        // The hook goes in once the windows stand, and the results are cleared, so a filled
        // `during_box` means that a box of this very test waited.
        kesp::set_delay_hook(look_at_box);
        during_box.reset();
        box_wait = 0;
    }
    void TearDown() override {
        // The hook is taken out so that later tests do not write into this file's variables.
        kesp::set_delay_hook(nullptr);
        kesp::close_all_windows();
    }
};

// Shows one box per case, checks the image the hook took while it was up, then checks that cells
// and cursor are back as they were.
TEST_F(BoxTest, OpensNearTheCursorAndLeavesTheScreenAsItWas) {
    struct Case {
        bool error;
        int row, col;
        const char* text;
        int top, left, width;  // the box spans columns left to left + width
    };
    // `width` is the visible text plus 3: "Hello" gives 8, the 73 characters of WIDEST give 76.
    // The right edge goes no further than column 76, hence 76 - 8 = 68 for the cases pulled in.
    // The error box starts at (79 - width) / 2, rounded down: 35 for width 8, 26 for width 26.
    const Case cases[] = {
        {false, 20, 5, "Hello", 22, 5, 8},    // row 20: two rows below
        {false, 21, 5, "Hello", 17, 5, 8},    // row 21: four rows above
        {false, 3, 68, "Hello", 5, 68, 8},    // 68 + 8 < 77: at the cursor's column
        {false, 3, 69, "Hello", 5, 68, 8},    // 69 + 8 = 77: pulled in from the right
        {false, 3, 75, "Hello", 5, 68, 8},
        {false, 3, 0, WIDEST, 5, 0, 76},
        {false, 3, 9, "a \x1bIbold\x1bI word", 5, 9, 14},  // escapes take no room
        {true, 20, 5, "Hello", 22, 35, 8},    // the error box is centred across the screen
        {true, 22, 60, "No configuration file !", 18, 26, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kesp::set_cursor(c.row, c.col);
        kesp::ScreenImage before = kesp::screen_contents();
        // The boxes also write their text to standard error; capturing it keeps those lines out of
        // the test's own output.
        testing::internal::CaptureStderr();
        if (c.error) kesp::show_error("%s", c.text);
        else kesp::show_message("%s", 1, c.text);
        testing::internal::GetCapturedStderr();
        // This must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(during_box.has_value());
        const kesp::ScreenImage& box = *during_box;
        // A box is three rows high: top edge, text, bottom edge.
        int bottom = c.top + 2, right = c.left + c.width;
        // 0xDA, 0xD9 and 0xC4 are the line-drawing characters of code page 437: upper left corner,
        // lower right corner and horizontal line.
        EXPECT_EQ(cell(box, c.top, c.left).ch, 0xDA);
        EXPECT_EQ(cell(box, c.top, c.left).attr, 0x4F);
        EXPECT_EQ(cell(box, bottom, right).ch, 0xD9);
        EXPECT_EQ(cell(box, c.top + 1, c.left + 1).ch, ' ');
        // The text starts two columns in from the edge, after a blank, and another blank follows
        // it.
        EXPECT_EQ(cell(box, c.top + 1, c.left + 2).attr, 0x4E);
        EXPECT_EQ(cell(box, c.top + 1, right - 1).ch, ' ');
        // The shadow falls one row below and one column to the right. A box opened at row 22 ends
        // on row 24, the last one, and has no row left for it.
        if (bottom + 1 < 25) {
            EXPECT_EQ(cell(box, bottom + 1, c.left + 2).attr, 0x08);
        }
        if (right + 1 < 80) {
            EXPECT_EQ(cell(box, c.top + 1, right + 1).attr, 0x08);
        }
        // The title's 7 characters are centred in the width - 1 columns between the corners: width
        // 8 leaves (7 - 7) / 2 = 0 columns before it, width 26 leaves 9.
        if (c.error) EXPECT_EQ(text_at(box, c.top, c.left + 1 + (c.width - 1 - 7) / 2, 7), " Error ");
        else EXPECT_EQ(cell(box, c.top, c.left + 1).ch, 0xC4);
        // An error stays up for ten seconds, a message for five.
        EXPECT_EQ(box_wait, c.error ? 10000 : 5000);
        // Closed again: the screen as it was, the cursor where it was.
        EXPECT_EQ(kesp::screen_contents().cells, before.cells);
        int row, col;
        kesp::get_cursor(row, col);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        // Without this, a case that opened no box would pass the ASSERT above on the image of the
        // case before it.
        during_box.reset();
    }
}

// With the cursor at row 3, column 9 the text row is 6 and the text starts at column 11, so "bold"
// covers 13 to 16 and "word" starts at 18. The attribute must change at 13 and be back to normal
// by 18.
TEST_F(BoxTest, BoxTextShowsWithItsHighlight) {
    kesp::set_cursor(3, 9);
    testing::internal::CaptureStderr();
    kesp::show_message("a \x1bIbold\x1bI word", 0);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(during_box.has_value());
    EXPECT_EQ(text_at(*during_box, 6, 10, 13), " a bold word ");
    EXPECT_EQ(cell(*during_box, 6, 11).attr, 0x4E);
    EXPECT_EQ(cell(*during_box, 6, 13).attr, 0x46);
    EXPECT_EQ(cell(*during_box, 6, 18).attr, 0x4E);
}

// One character more than WIDEST needs width 77 and no longer fits. An empty `during_box` shows
// that the wait was skipped as well.
TEST_F(BoxTest, TextTooWideShowsNoBox) {
    kesp::set_cursor(3, 0);
    kesp::ScreenImage before = kesp::screen_contents();
    testing::internal::CaptureStderr();
    kesp::show_error("%s", std::string(74, 'w').c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(during_box.has_value());
    EXPECT_EQ(kesp::screen_contents().cells, before.cells);
    // Without a terminal the text still reaches standard error.
    EXPECT_EQ(err, "Error: " + std::string(74, 'w') + "\n");
}

TEST_F(BoxTest, BellRingsForErrorsAndForNoticesThatAskForIt) {
    struct Case {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so the calls can stand
        // in the table.
        void (*show)();
        int bells;
    };
    const Case cases[] = {
        {"error box", [] { kesp::show_error("x"); }, 1},
        {"message box, bell flag 1", [] { kesp::show_message("x", 1); }, 1},
        {"message box, bell flag 0", [] { kesp::show_message("x", 0); }, 0},
        {"text too wide: nothing shown", [] { kesp::show_error("%s", std::string(80, 'w').c_str()); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kesp::set_cursor(3, 0);
        // The count runs on from case to case, so only the difference is compared.
        const int before = kesp::bells_rung();
        testing::internal::CaptureStderr();
        c.show();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(kesp::bells_rung() - before, c.bells);
    }
}

// Three rules show here: "Error: " goes before errors but not messages, the highlight escapes are
// dropped, and a text of 300 characters is cut to 255.
TEST_F(BoxTest, HeadlessBoxesBecomeLinesOnStandardError) {
    testing::internal::CaptureStderr();
    kesp::show_error("Can't open log file: %s", "C:\\FD\\KESP.LOG");
    kesp::show_message("Line \x1bI%u\x1bI: unknown keyword", 1, 12u);
    kesp::show_message("%s", 0, std::string(300, 'x').c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: Can't open log file: C:\\FD\\KESP.LOG\n"
                   "Line 12: unknown keyword\n" + std::string(255, 'x') + "\n");
}

} // namespace

namespace {

// Nobody sees the screen of a run without a terminal: the boxes draw nothing and wait
// for nothing there, and standard error gets the same lines as before.
TEST_F(BoxTest, AnUnseenScreenGivesTheSameLinesOnStandardError) {
    // The state is recorded after this call, so whatever the call itself changes does not count
    // against the boxes.
    kesp::leave_screen_unseen();
    const kesp::ScreenImage before = kesp::screen_contents();
    const int bells = kesp::bells_rung();
    testing::internal::CaptureStderr();
    kesp::show_error("Can't open log file: %s", "C:\\FD\\KESP.LOG");
    kesp::show_message("Line \x1bI%u\x1bI: unknown keyword", 1, 12u);
    kesp::show_message("%s", 0, std::string(300, 'x').c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: Can't open log file: C:\\FD\\KESP.LOG\n"
                   "Line 12: unknown keyword\n" + std::string(255, 'x') + "\n");
    EXPECT_EQ(kesp::screen_contents().cells, before.cells);
    // These are the two windows from SetUp; a box left open would make it three.
    EXPECT_EQ(kesp::window_count(), 2);
    // The bell still rings on an unseen screen: once for the error and once for the message with
    // flag 1, but not for the one with flag 0.
    EXPECT_EQ(kesp::bells_rung() - bells, 2);
}

} // namespace
