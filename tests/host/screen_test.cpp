// The window kit on its virtual screen (the tests run headless).
#include <gtest/gtest.h>

#include <string>

#include "host/screen.hpp"
#include "host/terminal.hpp"

namespace {

using kesp::screen_contents;

// Cells lie row by row, so row 9, column 19 on 80 columns is index 739. The index is not
// range-checked: column 80 would read the first cell of the next row.
const kesp::ScreenCell& at(int row, int col) {
    const kesp::ScreenImage& s = screen_contents();
    return s.cells[static_cast<std::size_t>(row * s.cols + col)];
}

// The characters of one row from `col`, `length` long.
std::string row_text(int row, int col, int length) {
    std::string text;
    // The bytes stay code page 437 characters, not UTF-8, so a result compares directly with
    // literals such as "\xDA".
    for (int c = col; c < col + length; ++c) text += static_cast<char>(at(row, c).ch);
    return text;
}

// The set-up runs before each test and the closing after it, even when an assertion has ended the
// test early, so a test may leave windows open.
struct ScreenTest : ::testing::Test {
    void SetUp() override { kesp::init_screen(); }
    void TearDown() override { kesp::close_all_windows(); }
};

// The other tests build on this size: full-screen windows end at row 24, column 79, and some cell
// indexes are worked out with 80 columns.
TEST_F(ScreenTest, StartsHeadlessAtTwentyFiveByEighty) {
    EXPECT_TRUE(kesp::screen_headless());
    EXPECT_EQ(kesp::screen_rows(), 25);
    EXPECT_EQ(kesp::screen_cols(), 80);
}

// The second window overlaps the first and its shadow. Closing them in reverse order must bring
// back each earlier picture cell by cell, shadows included.
TEST_F(ScreenTest, ClosingWindowsRestoresWhatTheyCovered) {
    kesp::set_fill_char(0xB0);
    kesp::open_window(0, 0, 24, 79, 0, 0x0B, 0x09);
    kesp::set_fill_char(' ');
    kesp::win_puts("background text");
    // This is a copy, since the live screen changes with the next window.
    kesp::ScreenImage with_background = screen_contents();

    kesp::open_window(1, 5, 6, 30, 1, 0x0A, 0x02);
    kesp::add_shadow(0x08);
    kesp::win_puts("first");
    kesp::ScreenImage with_first = screen_contents();
    kesp::open_window(4, 20, 10, 50, 0, 0x4F, 0x4E);
    kesp::add_shadow(0x08);
    kesp::win_puts("second");
    EXPECT_EQ(kesp::window_count(), 3);

    kesp::close_window();
    EXPECT_EQ(screen_contents().cells, with_first.cells);
    kesp::close_window();
    EXPECT_EQ(screen_contents().cells, with_background.cells);
    kesp::close_all_windows();
    EXPECT_EQ(kesp::window_count(), 0);
    for (const kesp::ScreenCell& cell : screen_contents().cells) {
        EXPECT_EQ(cell.ch, ' ');
        EXPECT_EQ(cell.attr, 0x07);
    }
}

TEST_F(ScreenTest, BorderStyles) {
    struct Case {
        int box_type;
        std::uint8_t tl, tr, bl, br, top, bottom, side;
    };
    // The values are code page 437 line and block characters, from the top left corner to the
    // sides; one value serves both sides.
    const Case cases[] = {
        {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3},
        {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA},
        {2, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA},
        {3, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3},
        {4, 0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB},
        {5, ' ', ' ', ' ', ' ', ' ', ' ', ' '},
        {0x81, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA},  // exploding: same result
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box_type);
        kesp::set_fill_char(0xB1);
        // Both corners belong to the window: rows 3-6 and columns 10-15 leave rows 4-5 and columns
        // 11-14 inside. The border takes 0x1F, and the fill character in the interior takes 0x2E.
        kesp::open_window(3, 10, 6, 15, c.box_type, 0x1F, 0x2E);
        EXPECT_EQ(at(3, 10).ch, c.tl);
        EXPECT_EQ(at(3, 15).ch, c.tr);
        EXPECT_EQ(at(6, 10).ch, c.bl);
        EXPECT_EQ(at(6, 15).ch, c.br);
        EXPECT_EQ(at(3, 12).ch, c.top);
        EXPECT_EQ(at(6, 12).ch, c.bottom);
        EXPECT_EQ(at(4, 10).ch, c.side);
        EXPECT_EQ(at(5, 15).ch, c.side);
        EXPECT_EQ(at(3, 10).attr, 0x1F);
        EXPECT_EQ(at(4, 11).ch, 0xB1);
        EXPECT_EQ(at(5, 14).attr, 0x2E);
        // Column 16 is the first one right of the window, so opening it must leave that cell
        // blank.
        EXPECT_EQ(at(3, 16).ch, ' ');
        EXPECT_EQ(at(3, 16).attr, 0x07);
        kesp::close_window();
    }
}

TEST_F(ScreenTest, TitlesAreAlignedAndCutToTheBorder) {
    struct Case {
        const char* title;
        int position;
        // In the expected rows "\xDA" and "Ab" are separate literals because A and b are hex
        // digits, which the escape would otherwise take in.
        std::string top_row;
    };
    // A window 12 columns wide has 10 border columns between its corners.
    const Case cases[] = {
        {"Ab", 1, "\xDA" "Ab\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},
        {" Error ", 2, "\xDA\xC4 Error \xC4\xC4\xBF"},
        {"Ab", 3, "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4" "Ab\xBF"},
        {"A title far too long", 2, "\xDA" "A title fa\xBF"},
        {"A title far too long", 3, "\xDA" "A title fa\xBF"},
    };
    // Positions 1, 2 and 3 put the title left, centred and right. " Error " has 7 characters,
    // which leaves 3 border cells: one goes before it and two after. A title of 20 characters
    // keeps its first 10 at either position tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kesp::open_window(2, 4, 5, 15, 0, 0x07, 0x07);
        kesp::set_title(c.title, c.position, 0x4F);
        EXPECT_EQ(row_text(2, 4, 12), c.top_row);
        // Column 5 is the first cell after the corner. The title's colour reaches it only when the
        // title starts at the left or fills all 10 cells.
        EXPECT_EQ(at(2, 5).attr, c.position == 1 || std::string(c.title).size() > 10 ? 0x4F : 0x07);
        kesp::close_window();
    }
}

TEST_F(ScreenTest, ShadowDarkensTheCellsBesideAndBelow) {
    kesp::open_window(0, 0, 24, 79, 0, 0x0B, 0x09);
    // Eight line feeds lead from row 1 to row 9, and ten spaces to column 11. The shadow's bottom
    // row, columns 12-22, thus falls on "1" to "B", which shows that characters survive under it.
    kesp::win_puts("\n\n\n\n\n\n\n\n          0123456789ABCDEFGHIJ");
    kesp::ScreenImage before = screen_contents();
    kesp::open_window(5, 10, 8, 20, 0, 0x4F, 0x4E);
    kesp::add_shadow(0x08);
    for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
            // The shadow is the window's shape moved one row down and two columns right: rows 6-9,
            // columns 12-22, less what the window itself covers.
            bool in_window = r >= 5 && r <= 8 && c >= 10 && c <= 20;
            bool beside = (c == 21 || c == 22) && r >= 6 && r <= 9;
            bool below = r == 9 && c >= 12 && c <= 20;
            if (in_window) continue;
            const kesp::ScreenCell& was = before.cells[static_cast<std::size_t>(r * 80 + c)];
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            EXPECT_EQ(at(r, c).ch, was.ch);  // characters stay
            EXPECT_EQ(at(r, c).attr, beside || below ? 0x08 : was.attr);
        }
    }
    kesp::remove_shadow();
    kesp::close_window();
    EXPECT_EQ(screen_contents().cells, before.cells);
}

// This window touches the bottom right corner, so its whole shadow falls outside. Unclipped, row
// 21, column 80 would be index 1760, which is row 22, column 0.
TEST_F(ScreenTest, ShadowIsClippedAtTheScreenEdge) {
    kesp::open_window(20, 70, 24, 79, 0, 0x07, 0x07);
    kesp::add_shadow(0x08);
    kesp::remove_shadow();
    kesp::close_window();
    for (const kesp::ScreenCell& cell : screen_contents().cells) EXPECT_EQ(cell.attr, 0x07);
}

TEST_F(ScreenTest, LinesScrollInsideTheWindow) {
    kesp::open_window(2, 2, 6, 12, 0, 0x07, 0x1E);  // three rows of nine columns
    kesp::win_puts("one\ntwo\nthree\nfour");
    // Four lines in three rows push "one" out at the top.
    EXPECT_EQ(row_text(3, 3, 9), "two      ");
    EXPECT_EQ(row_text(4, 3, 9), "three    ");
    EXPECT_EQ(row_text(5, 3, 9), "four     ");
    EXPECT_EQ(at(6, 3).ch, 0xC4);  // the border is untouched
    kesp::win_puts("\rFO");
    // A carriage return goes back to the first column without clearing, so "ur" remains. The
    // cursor then stands two cells past column 3, in screen coordinates.
    EXPECT_EQ(row_text(5, 3, 9), "FOur     ");
    int row, col;
    kesp::get_cursor(row, col);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 5);
    // A full line wraps only when the next character comes.
    kesp::win_puts("\n123456789\nx");
    // Had the ninth digit wrapped at once, the line feed after it would have scrolled a second
    // time and left the digits in row 3.
    EXPECT_EQ(row_text(4, 3, 9), "123456789");
    EXPECT_EQ(row_text(5, 3, 9), "x        ");
}

TEST_F(ScreenTest, EscapeTogglesIntensityAndTakesNoColumn) {
    kesp::open_window(0, 0, 4, 30, 0, 0x07, 0x02);
    kesp::win_puts("<\x1bIab\x1bI>");
    EXPECT_EQ(row_text(1, 1, 5), "<ab> ");
    EXPECT_EQ(at(1, 1).attr, 0x02);
    // The escape flips bit 0x08 of the current colour: 0x02 becomes 0x0A and then 0x02 again.
    // Starting from 0x4E, where the bit is set, it gives 0x46 below.
    EXPECT_EQ(at(1, 2).attr, 0x0A);
    EXPECT_EQ(at(1, 3).attr, 0x0A);
    EXPECT_EQ(at(1, 4).attr, 0x02);
    kesp::set_text_attr(0x4E);
    kesp::win_printf("\x1bI%s", "z");
    EXPECT_EQ(at(1, 5).ch, 'z');
    EXPECT_EQ(at(1, 5).attr, 0x46);
}

TEST_F(ScreenTest, PrintfStopsAt255Characters) {
    kesp::open_window(0, 0, 24, 79, 0, 0x07, 0x07);
    kesp::win_printf("%s", std::string(300, 'x').c_str());
    int count = 0;
    // Counting over the whole screen makes the wrapping at 78 columns irrelevant; the borders hold
    // no "x".
    for (const kesp::ScreenCell& cell : screen_contents().cells) count += cell.ch == 'x';
    EXPECT_EQ(count, 255);
}

TEST_F(ScreenTest, MovedWindowTakesContentsAndShadowAlong) {
    kesp::set_fill_char(0xB0);
    kesp::open_window(0, 0, 24, 79, 0, 0x0B, 0x09);
    kesp::set_fill_char(' ');
    kesp::ScreenImage background = screen_contents();
    kesp::open_window_centred(3, 2, 2, 7, 43, 0x81, 0x0A, 0x02);
    kesp::add_shadow(0x08);
    kesp::win_puts(" Banner");
    // The corners 2,2 and 7,43 give 6 rows and 42 columns, so (25 - 6) / 2 = 9 rows go above and
    // (80 - 42) / 2 = 19 columns to the left.
    EXPECT_EQ(at(9, 19).ch, 0xC9);  // centred: rows 9-14, columns 19-60
    kesp::move_window(2, 2);
    EXPECT_EQ(at(2, 2).ch, 0xC9);
    EXPECT_EQ(at(7, 43).ch, 0xBC);
    EXPECT_EQ(row_text(3, 3, 7), " Banner");
    EXPECT_EQ(at(3, 4).attr, 0x02);
    EXPECT_EQ(at(8, 45).attr, 0x08);   // shadow below, moved along
    EXPECT_EQ(at(5, 44).attr, 0x08);   // and beside
    EXPECT_EQ(at(8, 45).ch, 0xB0);
    EXPECT_EQ(at(9, 19).ch, 0xB0);     // the old place shows the background again
    EXPECT_EQ(at(15, 21).attr, 0x09);  // old shadow gone
    int row, col;
    kesp::get_cursor(row, col);
    EXPECT_EQ(row, 3);
    // The cursor moves with the window: the interior starts at column 3 and " Banner" takes 7
    // cells.
    EXPECT_EQ(col, 10);
    kesp::close_window();
    EXPECT_EQ(screen_contents().cells, background.cells);
}

TEST_F(ScreenTest, SavedScreenComesBack) {
    kesp::open_window(0, 0, 5, 5, 0, 0x07, 0x07);
    auto image = kesp::save_screen();
    // The image is handed over to restore_screen below, so the comparison needs its own copy.
    kesp::ScreenImage saved = *image;
    kesp::open_window(1, 1, 20, 70, 1, 0x4F, 0x4E);
    kesp::win_puts("over it");
    kesp::restore_screen(std::move(image));
    EXPECT_EQ(screen_contents().cells, saved.cells);
}

TEST_F(ScreenTest, CursorShowsAndHides) {
    kesp::hide_cursor();
    EXPECT_FALSE(kesp::cursor_shown());
    kesp::show_cursor();
    EXPECT_TRUE(kesp::cursor_shown());
    kesp::set_cursor(7, 9);
    int row, col;
    kesp::get_cursor(row, col);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 9);
}

TEST(Cp437, CharactersAsUtf8) {
    struct Case {
        unsigned char ch;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "}, {0x01, "\u263A"}, {0x41, "A"}, {0x7F, "\u2302"}, {0x80, "\u00C7"},
        {0x9E, "\u20A7"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
        {0xCD, "\u2550"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"},
        {0xFF, "\u00A0"},
    };
    // The cast makes a failure print the code as a number instead of a raw character.
    for (const Case& c : cases) EXPECT_STREQ(kesp::cp437_utf8(c.ch), c.utf8) << int(c.ch);
}

} // namespace

namespace {

// A screen left unseen keeps its windows and the cursor, but draws no cell; the next
// init_screen draws again.
TEST_F(ScreenTest, AnUnseenScreenKeepsWindowsAndCursorButDrawsNothing) {
    kesp::leave_screen_unseen();
    ASSERT_TRUE(kesp::screen_unseen());
    kesp::set_fill_char(0xB0);
    kesp::open_window(0, 0, 24, 79, 0, 0x0B, 0x09);
    kesp::set_fill_char(' ');
    kesp::open_window(2, 2, 7, 43, 0x81, 0x0A, 0x02);
    kesp::add_shadow(0x08);
    kesp::set_title(" Title ", 2, 0x0F);
    kesp::win_printf("text %d\n", 1);
    kesp::win_puts("more");
    kesp::win_putc('x');
    // Values that no cursor can have show that get_cursor really fills both in.
    int row = -1, col = -1;
    kesp::get_cursor(row, col);
    EXPECT_EQ(row, 3);   // the interior's first cell: the text moved nothing
    EXPECT_EQ(col, 3);
    kesp::move_window(10, 20);
    kesp::get_cursor(row, col);
    // The window's corner moves to 10,20, so the first interior cell is 11,21: the cursor follows
    // even though nothing is drawn.
    EXPECT_EQ(row, 11);
    EXPECT_EQ(col, 21);
    EXPECT_EQ(kesp::window_count(), 2);
    kesp::close_window();
    EXPECT_EQ(kesp::window_count(), 1);
    kesp::close_all_windows();
    for (const kesp::ScreenCell& cell : screen_contents().cells) ASSERT_EQ(cell, kesp::ScreenCell{});

    // Drawing resumes only for what is opened from here on; the corner checked below proves it.
    kesp::init_screen();
    EXPECT_FALSE(kesp::screen_unseen());
    kesp::open_window(0, 0, 2, 9, 0, 0x0B, 0x09);
    EXPECT_EQ(at(0, 0).ch, 0xDA);
}

} // namespace
