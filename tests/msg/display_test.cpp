// The check window: its title from FrontDoor's last-call file, and the Fr/To lines that
// are left out for archive mail that needs nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/screen.hpp"
#include "msg/checks.hpp"
#include "msg/netpass.hpp"
#include "support/support.hpp"

using namespace kesp_test;

namespace {

std::string screen_text() {
    const kesp::ScreenImage& image = kesp::screen_contents();
    std::string text;
    for (int row = 0; row < image.rows; ++row) {
        for (int col = 0; col < image.cols; ++col)
            text.push_back(static_cast<char>(image.cells[row * image.cols + col].ch));
        text.push_back('\n');
    }
    return text;
}

std::string row_text(int row) {
    return screen_text().substr(static_cast<std::size_t>(row) * (kesp::screen_cols() + 1),
                                static_cast<std::size_t>(kesp::screen_cols()));
}

// Two 84-byte records: the address at offset 72, the compared value at 80.
std::string lastcall_records(std::uint32_t first_value, std::uint32_t second_value) {
    std::string bytes(168, '\0');
    put_u16(bytes, 72, 2);
    put_u16(bytes, 74, 280);
    put_u16(bytes, 76, 7);
    put_u16(bytes, 78, 0);
    put_u32(bytes, 80, first_value);
    put_u16(bytes, 84 + 72, 1);
    put_u16(bytes, 84 + 74, 100);
    put_u16(bytes, 84 + 76, 9);
    put_u16(bytes, 84 + 78, 3);
    put_u32(bytes, 84 + 80, second_value);
    return bytes;
}

class CheckWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kesp::init_screen(); }
    void SetUp() override { ::setenv("FD", folder.path.c_str(), 1); }
    void TearDown() override { ::unsetenv("FD"); }
    TempDir folder;
};

} // namespace

TEST_F(CheckWindow, LastCallTakesTheRecordWithTheLargerValueTheSecondOnEqual) {
    struct Case {
        std::uint32_t first, second;
        kesp::NetAddress expected;
    };
    const Case cases[] = {
        {0x80000000u, 5, {2, 280, 7, 0}},   // compared unsigned
        {5, 6, {1, 100, 9, 3}},
        {7, 7, {1, 100, 9, 3}},
    };
    for (const Case& c : cases) {
        write_file(folder.file("lastcall.fd"), lastcall_records(c.first, c.second) + "more");
        std::optional<kesp::NetAddress> got = kesp::last_call();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected) << c.first << " " << c.second;
    }
}

TEST_F(CheckWindow, TitleNamesTheSystemLastCalled) {
    struct Case {
        std::string file;   // "" for none
        const char* title;
    };
    const Case cases[] = {
        {lastcall_records(9, 1), " Checking Messages From: 2:280/7 "},
        {lastcall_records(1, 9), " Checking Messages From: 1:100/9.3 "},
        {lastcall_records(1, 9).substr(0, 167), " Checking Messages "},
        {"", " Checking Messages "},
    };
    for (const Case& c : cases) {
        std::remove(folder.file("lastcall.fd").c_str());
        if (!c.file.empty()) write_file(folder.file("lastcall.fd"), c.file);
        kesp::open_check_window();
        EXPECT_NE(row_text(kesp::screen_rows() / 2).find(c.title), std::string::npos)
            << row_text(kesp::screen_rows() / 2);
        kesp::close_window();
        kesp::check_window = 0;
    }
}

TEST_F(CheckWindow, ArchiveMailNeedingNothingIsNotShown) {
    struct Case {
        const char* from;
        std::uint16_t status;
        bool shown;
    };
    const Case cases[] = {
        {"ARCmail Attach", 0, false},
        {"arcmail", 0, false},
        {"ARCmail Attach", kesp::MF_UNKNOWN_DEST, true},
        {"ARCmail Attach", kesp::MF_READ_ONLY, true},
        {"Alice Sender", 0, true},
    };
    for (const Case& c : cases) {
        kesp::open_window(2, 2, 20, 70, 0, 0x07, 0x07);
        kesp::message = kesp::Message{};
        kesp::set_field(kesp::message.header.from_user, c.from);
        kesp::set_field(kesp::message.header.to_user, "Bob Receiver");
        kesp::msg_texts.from_addr = "2:280/2";
        kesp::msg_texts.to_addr = "2:280/3";
        kesp::MsgEntry entry;
        entry.status = c.status;
        kesp::show_message_lines(entry);
        std::string text = screen_text();
        EXPECT_EQ(text.find("Fr: " + std::string(c.from) + " (2:280/2)") != std::string::npos,
                  c.shown)
            << c.from << " " << c.status;
        EXPECT_EQ(text.find("To: Bob Receiver (2:280/3)") != std::string::npos, c.shown);
        kesp::close_window();
    }
}
