// The stored-message header: field offsets, little-endian numbers, the fill bytes and
// name fields carried through, the message file name.
#include <gtest/gtest.h>

#include <cstring>

#include "msg/message.hpp"
#include "support/msgfile.hpp"

namespace {

using kesp::MsgHeader;

kesp_test::StoredMsg sample() {
    kesp_test::StoredMsg msg;
    msg.from_user = "Alice Sender";
    msg.to_user = "Bob Receiver";
    msg.subject = "C:\\FILES\\NODELIST.A23";
    msg.date_time = "31 May 91  16:33:05";
    msg.times_read = 0x0102;
    msg.dest_node = 0x0304;
    msg.orig_node = 0x0506;
    msg.cost = 0x0708;
    msg.orig_net = 0x090A;
    msg.dest_net = 0x0B0C;
    msg.fill = std::string("\x02\x00\x01\x00\x05\x00\xff\x80", 8);
    msg.reply_to = 0x0D0E;
    msg.attribute = 0x8F10;
    msg.next_reply = 0xFFFE;
    return msg;
}

TEST(MsgHeader, FieldsComeFromTheirOffsets) {
    std::string bytes = kesp_test::header_bytes(sample());
    MsgHeader h = kesp::header_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_EQ(kesp::field_text(h.from_user), "Alice Sender");
    EXPECT_EQ(kesp::field_text(h.to_user), "Bob Receiver");
    EXPECT_EQ(kesp::field_text(h.subject), "C:\\FILES\\NODELIST.A23");
    EXPECT_EQ(kesp::field_text(h.date_time), "31 May 91  16:33:05");
    EXPECT_EQ(h.times_read, 0x0102);
    EXPECT_EQ(h.dest_node, 0x0304);
    EXPECT_EQ(h.orig_node, 0x0506);
    EXPECT_EQ(h.cost, 0x0708);
    EXPECT_EQ(h.orig_net, 0x090A);
    EXPECT_EQ(h.dest_net, 0x0B0C);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.fill.data()), 8), sample().fill);
    EXPECT_EQ(h.reply_to, 0x0D0E);
    EXPECT_EQ(h.attribute, 0x8F10);
    EXPECT_EQ(h.next_reply, 0xFFFE);
}

// Every byte goes back where it came from, including the fill bytes and whatever
// stands after the NUL of a name field.
TEST(MsgHeader, WrittenBackByteForByte) {
    std::string bytes = kesp_test::header_bytes(sample());
    bytes[10] = 'Z';          // garbage after the NUL of from_user
    bytes[35] = 'Q';
    bytes[163] = '\x7f';      // last byte of date_time
    MsgHeader h = kesp::header_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::string out(190, '\xAA');
    kesp::header_to_bytes(h, reinterpret_cast<std::uint8_t*>(out.data()));
    EXPECT_EQ(kesp_test::escaped(out), kesp_test::escaped(bytes));
}

TEST(MsgHeader, SetFieldCutsAndKeepsBytesAfterTheNul) {
    MsgHeader h;
    std::memset(h.to_user.data(), 'x', h.to_user.size());
    kesp::set_field(h.to_user, "Kesp");
    EXPECT_EQ(kesp::field_text(h.to_user), "Kesp");
    EXPECT_EQ(h.to_user[4], '\0');
    EXPECT_EQ(h.to_user[5], 'x');   // like strcpy: the rest stays

    kesp::set_field(h.to_user, std::string(50, 'n'));
    EXPECT_EQ(kesp::field_text(h.to_user), std::string(35, 'n'));
    EXPECT_EQ(h.to_user[35], '\0');

    // A field without any NUL reads as its full size.
    std::memset(h.date_time.data(), 'd', h.date_time.size());
    EXPECT_EQ(kesp::field_text(h.date_time), std::string(20, 'd'));
}

TEST(MessagePath, NumberWithoutLeadingZeros) {
    EXPECT_EQ(kesp::message_path("C:\\FD\\MAIL", 12), "C:\\FD\\MAIL\\12.msg");
    EXPECT_EQ(kesp::message_path("C:\\FD\\MAIL\\", 7), "C:\\FD\\MAIL\\7.msg");
    EXPECT_EQ(kesp::message_path("NET", 65535), "NET\\65535.msg");
}

} // namespace
