// The check window: its title from FrontDoor's last-call file, and the Fr/To lines that
// are left out for archive mail that needs nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "address_text.hpp"
#include "host/screen.hpp"
#include "msg/display.hpp"
#include "msg/lastcall.hpp"
#include "node_world.hpp"
#include "support/support.hpp"

using namespace kesp_test;

namespace {

// Gives the characters without their colours, one line for each screen row. Each row takes cols +
// 1 characters because of the newline, and row_text() counts on that.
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

// Row n starts at n * (cols + 1) in the text; the newline is left out of the result. Positions
// found in it are therefore screen columns.
std::string row_text(int row) {
    return screen_text().substr(static_cast<std::size_t>(row) * (kesp::screen_cols() + 1),
                                static_cast<std::size_t>(kesp::screen_cols()));
}

// Two 84-byte records: the address at offset 72, the compared value at 80.
std::string lastcall_records(std::uint32_t first_value, std::uint32_t second_value) {
    // The words at 72 to 78 are zone, net, node and point, so the first record holds 2:280/7 and
    // the second 1:100/9.3. The last value is at 84 + 80 = 164 and ends the buffer exactly at 168.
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

// Each test gets its own folder, and the FD variable names it as the place of lastcall.fd. The
// screen is set up once and shared by the tests, so a test that opens a window has to close it
// again.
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
    // Read as signed, 0x80000000 would be negative and the second record would win the first case.
    const Case cases[] = {
        {0x80000000u, 5, {2, 280, 7, 0}},   // compared unsigned
        {5, 6, {1, 100, 9, 3}},
        {7, 7, {1, 100, 9, 3}},
    };
    for (const Case& c : cases) {
        // The extra bytes show that a file longer than two records is accepted and its rest
        // ignored.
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
    // The point is printed only when it is not 0. A file of 167 bytes is one short of two records;
    // it is treated like a missing file and the title names no system.
    const Case cases[] = {
        {lastcall_records(9, 1), " Checking Messages From: 2:280/7 "},
        {lastcall_records(1, 9), " Checking Messages From: 1:100/9.3 "},
        {lastcall_records(1, 9).substr(0, 167), " Checking Messages "},
        {"", " Checking Messages "},
    };
    for (const Case& c : cases) {
        // The folder stays the same through the loop, so the file of the case before has to go, or
        // the case without a file would read it.
        std::remove(folder.file("lastcall.fd").c_str());
        if (!c.file.empty()) write_file(folder.file("lastcall.fd"), c.file);
        kesp::open_check_window();
        // The title stands in the top border, which is the row at half the screen height.
        EXPECT_NE(row_text(kesp::screen_rows() / 2).find(c.title), std::string::npos)
            << row_text(kesp::screen_rows() / 2);
        kesp::close_window();
    }
}

// The window lies over rows rows / 2 to rows - 4 and columns 4 to columns - 6, with a
// double border in 0x09 and its title in 0x0F.
TEST_F(CheckWindow, PlacedBelowTheMiddleWithADoubleBorder) {
    kesp::open_check_window();
    const kesp::ScreenImage& image = kesp::screen_contents();
    auto cell = [&](int row, int col) { return image.cells[row * image.cols + col]; };
    // On a screen of 25 rows and 80 columns this gives rows 12 to 21 and a right edge at column
    // 74.
    const int top = image.rows / 2, bottom = image.rows - 4, right = image.cols - 6;
    EXPECT_EQ(cell(top, 4), (kesp::ScreenCell{0xC9, 0x09}));
    EXPECT_EQ(cell(top, right), (kesp::ScreenCell{0xBB, 0x09}));
    EXPECT_EQ(cell(bottom, 4), (kesp::ScreenCell{0xC8, 0x09}));
    EXPECT_EQ(cell(bottom, right), (kesp::ScreenCell{0xBC, 0x09}));
    std::size_t title = row_text(top).find(" Checking Messages ");
    ASSERT_NE(title, std::string::npos);
    // The match begins with a blank, so one column further is the first letter of the title.
    EXPECT_EQ(cell(top, static_cast<int>(title) + 1).attr, 0x0F);
    kesp::close_window();
}

TEST_F(CheckWindow, ArchiveMailNeedingNothingIsNotShown) {
    struct Case {
        const char* from;
        std::uint16_t status;
        bool shown;
    };
    // The sender's name is matched without regard to case and may go on after "arcmail". Either
    // status flag is enough to bring the lines back, and for another sender they appear with no
    // flag set.
    const Case cases[] = {
        {"ARCmail Attach", 0, false},
        {"arcmail", 0, false},
        {"ARCmail Attach", kesp::MF_UNKNOWN_DEST, true},
        {"ARCmail Attach", kesp::MF_READ_ONLY, true},
        {"Alice Sender", 0, true},
    };
    for (const Case& c : cases) {
        kesp::open_window(2, 2, 20, 70, 0, 0x07, 0x07);
        // Filled by hand without loading a file: the user names come from the header fields and
        // the addresses from the prepared texts.
        kesp::Message m;
        kesp::set_field(m.header.from_user, c.from);
        kesp::set_field(m.header.to_user, "Bob Receiver");
        m.texts.from_addr = "2:280/2";
        m.texts.to_addr = "2:280/3";
        m.entry.status = c.status;
        kesp::show_message_lines(m);
        std::string text = screen_text();
        // Both lines are checked against the same flag, since they have to appear or stay away
        // together.
        EXPECT_EQ(text.find("Fr: " + std::string(c.from) + " (2:280/2)") != std::string::npos,
                  c.shown)
            << c.from << " " << c.status;
        EXPECT_EQ(text.find("To: Bob Receiver (2:280/3)") != std::string::npos, c.shown);
        kesp::close_window();
    }
}

// The texts of a message as the display, the log and the warning texts show them: the
// nodelist statement has the domain "fidonet"; 2:2/3 is the gate to zone 3.
TEST(MessageTexts, AddressesDomainsViaNoteAndAttachNote) {
    using namespace kesp;
    struct Case {
        const char* name;
        std::uint16_t orig_node, dest_net, dest_node;
        std::string kludges;
        std::uint16_t attribute;
        const char* from_addr;
        const char* to_addr;
        const char* via;
        const char* attach;
    };
    // A domain follows only addresses found in the list: a point gets that of its node, while the
    // unlisted 2:280/99 has none. The via note appears when the header's 2:2/3 differs from the
    // destination 3:50/5. With both attributes set, the note names the attach and not the request.
    const Case cases[] = {
        {"listed nodes", 7, 280, 2, "", 0, "2:280/7@fidonet", "2:280/2@fidonet", "", ""},
        {"point of a listed node, unlisted destination", 7, 280, 99, kludge("FMPT 3"), 0,
         "2:280/7.3@fidonet", "2:280/99", "", ""},
        {"to zone 3 through its gate", 7, 2, 3, kludge("INTL 3:50/5 2:280/7") + kludge("TOPT 4"),
         0, "2:280/7@fidonet", "3:50/5.4@fidonet", " via 2:2/3@fidonet", ""},
        {"attach stripped on the way, request kept", 7, 280, 2, "",
         ATTR_FILE_ATTACHED | ATTR_FILE_REQUEST, "2:280/7@fidonet", "2:280/2@fidonet", "",
         " (File Attach)"},
        {"request", 7, 280, 2, "", ATTR_FILE_REQUEST, "2:280/7@fidonet", "2:280/2@fidonet", "",
         " (File Request)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWorld world;
        settings.nodelists[0].domain = "fidonet";
        // With this warning text set, the attach is taken off a routed message during loading, yet
        // the note must still mention it.
        settings.routed_file = WarningText{"No files"};
        world.build();
        StoredMsg msg;
        msg.orig_node = c.orig_node;
        msg.dest_net = c.dest_net;
        msg.dest_node = c.dest_node;
        msg.attribute = c.attribute;
        msg.text = c.kludges + "Hi\r";
        const Message& message = world.load(msg);
        EXPECT_EQ(message.texts.my_addr, "2:280/1@fidonet");
        EXPECT_EQ(message.texts.from_addr, c.from_addr);
        EXPECT_EQ(message.texts.to_addr, c.to_addr);
        EXPECT_EQ(message.texts.from_user, "Alice Sender");
        EXPECT_EQ(message.texts.to_user, "Bob Receiver");
        EXPECT_EQ(via_note(message), c.via);
        EXPECT_EQ(attach_note(message), c.attach);
    }
}

// Mail addressed to an own node keeps that address on the To line even when its INTL
// names another node (here the own aka 2:2/3, gate to zone 3).
TEST(MessageTexts, ToAddressOfMailForAnOwnNodeIgnoresTheIntl) {
    NodeWorld world;
    kesp::settings.akas = {{2, 280, 1, 0}, {2, 2, 3, 0}};
    world.build();
    StoredMsg msg;
    msg.orig_node = 7;
    msg.dest_net = 2;
    msg.dest_node = 3;
    msg.text = kludge("INTL 3:50/5 2:280/7") + kludge("TOPT 4") + "Hi\r";
    world.load(msg);
    // Only the INTL is passed over: the point 4 from the TOPT line is still added to the own
    // address.
    EXPECT_EQ(address_text(world.message.dest), "2:2/3.4");
    EXPECT_EQ(world.message.texts.to_addr, "2:2/3.4");
}
