// The JAM layouts: the CRC, the headers' bytes at the offsets of the format, and the
// damage each parser reports.
#include "msg/jam_format.hpp"

#include <gtest/gtest.h>

#include "support/jam_builder.hpp"

namespace {

using namespace kesp;
using kesp_test::jam_test_u32;

// The pointer is valid only while the string lives. Passing a temporary works below because the
// parser is called and its result used within the same full expression.
const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The expected values fix the variant: it starts at 0xFFFFFFFF and does not invert the result. The
// empty text therefore gives 0xFFFFFFFF, and "123456789" gives 0x340bc6d9, the complement of the
// usual CRC-32 value 0xcbf43926.
TEST(JamFormat, CrcLowersOnlyAsciiLetters) {
    struct Case {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"123456789", 0x340bc6d9},
        {"", 0xFFFFFFFF},
        {"Test Sysop", 0x84e5b4a9},            // a receiver of the real sample base
        {"2:5020/1.0 3b0ed300", 0xfa098125},   // a MSGID of it
    };
    for (const Case& c : cases) EXPECT_EQ(jam_crc(c.text), c.crc) << c.text;
    EXPECT_EQ(jam_crc("TEST SYSOP"), jam_crc("test sysop"));
    // Only A-Z: an upper-case letter of a code page is another byte, and stays one.
    EXPECT_NE(jam_crc("\xC4"), jam_crc("\xE4"));
    // '[' follows 'Z' directly and differs from '{' by 0x20, just as 'A' differs from 'a'.
    // Lowering one character too many would make these two equal.
    EXPECT_NE(jam_crc("["), jam_crc("{"));
    for (int length = 0; length < 300; length += 7) {
        std::string text;
        // As 37 is odd, the low byte runs through all 256 values before repeating, so the longer
        // texts contain every byte, including NUL and those above 0x7F.
        for (int i = 0; i < length; ++i) text += static_cast<char>((i * 37 + length) & 0xFF);
        EXPECT_EQ(jam_crc(text), kesp_test::jam_test_crc(text)) << length;
    }
}

TEST(JamFormat, HeadersAtTheFormatsOffsets) {
    // The values rise in the order the fields are stored, so the loop below can check 16 words
    // from offset 12 to 72 and would notice two fields being swapped.
    JamFixedHeader h;
    h.times_read = 0x11;  h.msgid_crc = 0x12;      h.reply_crc = 0x13;      h.reply_to = 0x14;
    h.reply_first = 0x15; h.reply_next = 0x16;     h.date_written = 0x17;   h.date_received = 0x18;
    h.date_processed = 0x19; h.message_number = 0x1A; h.attribute = 0x1B; h.attribute2 = 0x1C;
    h.text_offset = 0x1D; h.text_length = 0x1E;    h.password_crc = 0x1F;   h.cost = 0x20;
    h.reserved_word = 0x0203;
    const std::vector<JamSubfield> subfields = {{JAM_SF_SENDER, 0, "Alice"}, {JAM_SF_KLUDGE, 7, "CHRS: IBMPC 2"}};
    const std::string bytes = build_message_header(h, subfields);
    // The fixed part, then 8 + 5 bytes for "Alice" and 8 + 13 for the kludge: 110 bytes in all.
    ASSERT_EQ(bytes.size(), 76u + 8 + 5 + 8 + 13);
    EXPECT_EQ(bytes.substr(0, 4), std::string("JAM\0", 4));
    EXPECT_EQ(bytes[4], 1);
    // The word at offset 4 holds the revision in its low half and reserved_word in its high half,
    // so the shift leaves 0x0203.
    EXPECT_EQ(jam_test_u32(bytes, 4) >> 16, 0x0203u);
    EXPECT_EQ(jam_test_u32(bytes, 8), 34u);   // subfield length, the 76 not counted
    for (std::uint32_t offset = 12, value = 0x11; offset < 76; offset += 4, ++value)
        EXPECT_EQ(jam_test_u32(bytes, offset), value) << offset;
    EXPECT_EQ(jam_test_u32(bytes, 76), 2u);          // id 2, hi id 0
    EXPECT_EQ(jam_test_u32(bytes, 80), 5u);
    EXPECT_EQ(bytes.substr(84, 5), "Alice");
    // The second subfield starts at 76 + 13 = 89. Its first word has the id 2000 in the low half
    // and the high id 7 above it.
    EXPECT_EQ(jam_test_u32(bytes, 89), 2000u | (7u << 16));

    JamFixedHeader back;
    ASSERT_TRUE(parse_fixed_header(bytes_of(bytes), bytes.size(), back).intact());
    // Building again from the parsed header must give the same bytes, so a field that the parser
    // drops or misplaces shows up here.
    EXPECT_EQ(build_message_header(back, subfields), bytes);
    std::vector<JamSubfield> fields;
    std::size_t used = 0;
    ASSERT_TRUE(parse_subfields(bytes_of(bytes) + 76, back.subfield_length, back.subfield_length, fields, used).intact());
    EXPECT_EQ(used, 34u);
    EXPECT_EQ(fields, subfields);

    JamBaseHeader base;
    base.date_created = 0x21; base.mod_counter = 0x22; base.active_msgs = 0x23; base.password_crc = 0x24;
    // The loop below ends at offset 24, where reserved[0] has to follow base_msg_num directly.
    base.base_msg_num = 0x25; base.reserved[0] = 0x26;
    const std::string b = build_base_header(base);
    ASSERT_EQ(b.size(), 1024u);
    for (std::uint32_t offset = 4, value = 0x21; offset <= 24; offset += 4, ++value)
        EXPECT_EQ(jam_test_u32(b, offset), value) << offset;
    JamBaseHeader base_back;
    ASSERT_TRUE(parse_base_header(bytes_of(b), b.size(), base_back).intact());
    EXPECT_EQ(build_base_header(base_back), b);

    const std::string index = build_index_record({0x31, 0x32});
    ASSERT_EQ(index.size(), 8u);
    EXPECT_EQ(jam_test_u32(index, 0), 0x31u);
    EXPECT_EQ(jam_test_u32(index, 4), 0x32u);
    EXPECT_EQ(parse_index_record(bytes_of(index)).header_offset, 0x32u);
    EXPECT_TRUE(parse_index_record(bytes_of(std::string(8, '\xFF'))).no_header());
    // Both words must be 0xFFFFFFFF for a record to mean no header. With the first word alone set,
    // the record still counts as pointing at a header.
    EXPECT_FALSE(parse_index_record(bytes_of(std::string(4, '\xFF') + std::string(4, '\0'))).no_header());
    const std::string lastread = build_lastread({0x41, 0x42, 0x43, 0x44});
    ASSERT_EQ(lastread.size(), 16u);
    for (std::uint32_t offset = 0, value = 0x41; offset < 16; offset += 4, ++value)
        EXPECT_EQ(jam_test_u32(lastread, offset), value) << offset;
    EXPECT_EQ(build_lastread(parse_lastread(bytes_of(lastread))), lastread);
}

TEST(JamFormat, DamagedHeadersAreNamed) {
    const std::string whole = build_message_header(JamFixedHeader{}, {});
    JamFixedHeader h;
    // The buffer stays whole and only the length passed in shrinks, so the parser has to go by
    // that length, down to 0.
    for (std::size_t length = 0; length < 76; ++length) {
        JamFault fault = parse_fixed_header(bytes_of(whole), length, h);
        EXPECT_EQ(fault.damage, JAM_CUT_SHORT) << length;
        EXPECT_EQ(fault.detail, "the header ends after " + std::to_string(length) + " of 76 bytes");
    }
    std::string bad = whole;
    // The NUL after "JAM" belongs to the signature, so a space in its place is refused.
    bad[3] = ' ';
    EXPECT_EQ(parse_fixed_header(bytes_of(bad), bad.size(), h).damage, JAM_BAD_SIGNATURE);
    bad = whole;
    bad[4] = 2;
    EXPECT_EQ(parse_fixed_header(bytes_of(bad), bad.size(), h).detail, "the header is of revision 2, not 1");

    const std::string base = build_base_header(JamBaseHeader{});
    JamBaseHeader b;
    EXPECT_EQ(parse_base_header(bytes_of(base), 1023, b).detail, "the base header ends after 1023 of 1024 bytes");
    bad = base;
    bad[0] = 'j';
    EXPECT_EQ(parse_base_header(bytes_of(bad), bad.size(), b).detail, "the base header's signature is not JAM");
}

TEST(JamFormat, SubfieldsThatOverrun) {
    // Two subfields of 8 + 2 = 10 bytes each, with the 76 bytes of the fixed header cut off. The
    // offsets and the used counts in the table follow from these sizes.
    const std::string two = build_message_header(JamFixedHeader{}, {{JAM_SF_SENDER, 0, "Al"}, {JAM_SF_RECEIVER, 0, "Bo"}})
                                .substr(76);
    std::string huge = two.substr(0, 10);
    // In 32 bits, 8 + 4294967295 wraps to 7, which would seem to fit into the 10 bytes. The length
    // has to be compared without such a sum.
    huge.replace(4, 4, "\xFF\xFF\xFF\xFF");   // a length that would wrap an offset
    // The 20 bytes of subfields are followed by the start of another message header, 36 bytes in
    // all. The stored length of 36 would fit into the file, so the signature at 20 is what shows
    // that the subfields end there.
    const std::string next_header = two + std::string("JAM\0\1\0\0\0", 8) + std::string(8, '\0');
    // Here a third subfield stands at 20 instead of a signature, so the stored 36 is taken
    // literally. After the subfield at 20, only 6 bytes remain at 30, too few for an 8-byte
    // subfield header.
    const std::string next_subfield = two + two;
    struct Case {
        const char* what;
        std::string bytes;        // what follows the fixed part in the file
        std::uint32_t stored;     // the header's subfield length
        std::size_t used;
        const char* detail;       // "" when the subfields are intact
    } cases[] = {
        {"exactly two", two, 20, 20, ""},
        {"none", two, 0, 0, ""},
        {"data cut", two, 19, 0, "subfield 3 of 2 bytes at 10 runs past the 19 bytes of subfields"},
        {"header cut", two, 13, 0, "a subfield header at 10 runs past the 13 bytes of subfields"},
        {"length wraps", huge, 10, 0, "subfield 2 of 4294967295 bytes at 0 runs past the 10 bytes of subfields"},
        {"past the file", two, 60, 0, "the header's 60 bytes of subfields run past the end of .jhr"},
        // Each 8-byte subfield header counted twice: 20 + 2 * 8.
        {"headers counted twice, last in the file", two, 36, 20, ""},
        {"headers counted twice, a header follows", next_header, 36, 20, ""},
        {"not counted twice: a subfield follows", next_subfield, 36, 0,
         "a subfield header at 30 runs past the 36 bytes of subfields"},
    };
    for (const Case& c : cases) {
        std::vector<JamSubfield> out;
        // Starts at a value no case expects, so an intact result must really have set it.
        std::size_t used = 99;
        JamFault fault = parse_subfields(bytes_of(c.bytes), c.bytes.size(), c.stored, out, used);
        EXPECT_EQ(fault.detail, c.detail) << c.what;
        if (!*c.detail) {
            EXPECT_EQ(used, c.used) << c.what;
            EXPECT_EQ(out.size(), c.used / 10) << c.what;
        }
    }
}

TEST(JamFormat, PlacesOfHeadersAndTexts) {
    struct HeaderCase {
        std::uint32_t offset;
        // Sizes are 64-bit while offsets are 32-bit, so the end of the header must be computed in
        // 64 bits. A header at 1024 needs 1024 + 76 = 1100 bytes: 1100 is accepted and 1099 is
        // not. Offsets below 1024 fall in the base header and are refused whatever the size.
        std::uint64_t jhr_size;
        bool inside;
    } headers[] = {
        {1024, 1100, true},  {1024, 1099, false}, {1023, 5000, false}, {0, 5000, false},
        {0xFFFFFFFF, 0x1FFFFFFFFull, true}, {0xFFFFFFFF, 5000, false}, {4000, 4076, true},
    };
    for (const HeaderCase& c : headers)
        EXPECT_EQ(check_header_place({0, c.offset}, c.jhr_size).intact(), c.inside) << c.offset << " in " << c.jhr_size;
    EXPECT_EQ(check_header_place({0, 2000}, 1500).detail, "the index points at 2000, outside the 1500 bytes of .jhr");

    struct TextCase {
        // An empty text must also start within the file: offset 16 with length 0 fails in 15
        // bytes, while 0 and 0 pass in an empty file. In the last row the sum would wrap to 1 in
        // 32 bits and look as if it fitted.
        std::uint32_t offset, length;
        std::uint64_t jdt_size;
        bool inside;
    } texts[] = {
        {0, 0, 0, true}, {10, 5, 15, true}, {10, 6, 15, false}, {16, 0, 15, false},
        {0xFFFFFFFF, 2, 0xFFFFFFFF, false},   // no wrap of offset + length
    };
    for (const TextCase& c : texts) {
        JamFixedHeader h;
        h.text_offset = c.offset;
        h.text_length = c.length;
        EXPECT_EQ(check_text_place(h, c.jdt_size).intact(), c.inside) << c.offset << "+" << c.length;
    }
}

} // namespace
