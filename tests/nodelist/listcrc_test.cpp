// The first line of a list: its date, its day number, the CRC it states, and the CRC of
// the bytes after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodelist/listcrc.hpp"

namespace kesp {
namespace {

// Starts from 0 and passes the length along, so a NUL byte counts like the others. list_with_crc
// states this value in the lists it builds, so the scan test rests on the comparison with
// crc_by_bits below.
std::uint16_t crc_of(const std::string& bytes) {
    return crc16_update(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The CRC bit by bit, as the polynomial defines it.
std::uint16_t crc_by_bits(const std::string& bytes) {
    // Each byte goes into the top 8 of 16 bits, then eight shifts follow, with 0x1021 XORed in
    // when the bit shifted out was set. For the byte 0x01 the register starts at 0x0100, seven
    // shifts make it 0x8000, and the eighth gives 0x1021. The masks are needed because unsigned is
    // wider than 16 bits.
    unsigned crc = 0;
    // Read as unsigned char: a signed byte from 0x80 up would be sign-extended and set bits above
    // the register.
    for (unsigned char byte : bytes) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(crc);
}

TEST(ListCrc, XmodemCrcOfAnyLengthAndAnyStart) {
    EXPECT_EQ(crc_of("123456789"), 0x31C3);   // the XMODEM check value
    EXPECT_EQ(crc_of(""), 0);
    std::string bytes;
    std::uint32_t seed = 1;
    for (int i = 0; i < 100; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 24));
    }
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const std::string part = bytes.substr(0, length);
        ASSERT_EQ(crc_of(part), crc_by_bits(part)) << length;
        // Continued from any split point.
        const std::size_t half = length / 3;
        const auto* data = reinterpret_cast<const std::uint8_t*>(part.data());
        // The split is at a third, 33 and 67 bytes for length 100. For lengths 0 to 2 the first
        // call gets no bytes and must hand back its start value.
        ASSERT_EQ(crc16_update(crc16_update(0, data, half), data + half, length - half), crc_by_bits(part)) << length;
    }
}

TEST(ListCrc, StatedCrcIsFiveDigitsAfterTheLastColon) {
    // The value is not held to 16 bits: 99999 comes back as it stands. Blanks after the digits are
    // accepted, while a sixth digit or a letter makes the line one without a CRC.
    struct Case { const char* line; long stated; };   // -1: none
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", 2616},
        {";A Zone Nodelist for Friday, March 27, 1998 -- Day number 086 : 43182\r\n", 43182},
        {";A list : 10:30 : 12345  ", 12345},
        {";A list : 99999", 99999},
        {";A list : 1234", -1},
        {";A list : 123456", -1},
        {";A list : 12345x", -1},
        {";A list: 12345 : none", -1},
        {";A point list without a CRC", -1},
        {"Boss,2:4800/42", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const std::optional<std::uint32_t> stated = stated_crc(c.line);
        EXPECT_EQ(stated ? static_cast<long>(*stated) : -1, c.stated) << c.line;
    }
}

TEST(ListCrc, DateAndDayNumberOfTheFirstLine) {
    // A year of 0 marks a line that must give no date. A day_number of -1 means a date was found
    // but no day number after it, and the text then leaves that part out.
    struct Case { const char* line; int year, month, day, day_number; const char* text; };
    const Case cases[] = {
        {";A FidoNet Nodelist for Friday, December 27, 1996 -- Day number 362 : 21696", 1996, 12, 27, 362,
         "27 December 1996, day 362"},
        {";A Zone Nodelist for Friday, April 9, 1999 -- Day number 099 : 15597", 1999, 4, 9, 99,
         "9 April 1999, day 099"},
        {";A  Nodelist for Friday, March 11, 2022 -- Day number 070 : 47145", 2022, 3, 11, 70,
         "11 March 2022, day 070"},
        {";S Mayday: list of May 1, 2014", 2014, 5, 1, -1, "1 May 2014"},
        {";A list for Maybe 3, 1997", 0, 0, 0, 0, "no date"},
        {";A list of June 40, 1997", 0, 0, 0, 0, "no date"},
        {";A list of June 4, 97", 0, 0, 0, 0, "no date"},
        {"Boss,2:4800/42", 0, 0, 0, 0, "no date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<ListDate> date = list_date(c.line);
        EXPECT_EQ(date_text(date), c.text);
        if (!date) {
            // Without a date there is nothing to dereference, so the row's own year is checked and
            // the field comparisons are skipped.
            EXPECT_EQ(c.year, 0);
            continue;
        }
        EXPECT_EQ(date->year, c.year);
        EXPECT_EQ(date->month, c.month);
        EXPECT_EQ(date->day, c.day);
        EXPECT_EQ(date->day_number, c.day_number);
    }
    // The year's end: day 003 of 1997 comes after day 362 of 1996.
    EXPECT_EQ(compare_dates(*list_date("January 3, 1997"), *list_date("December 27, 1996")), 1);
    EXPECT_EQ(compare_dates(*list_date("April 9, 1999"), *list_date("April 9, 1999")), 0);
    // The year outranks the month: August 1997 is earlier than July 1998.
    EXPECT_EQ(compare_dates(*list_date("August 22, 1997"), *list_date("July 24, 1998")), -1);
}

// A list in its bytes: a first line with the CRC of `rest` (up to its first Ctrl-Z).
std::string list_with_crc(const std::string& rest, int off_by = 0) {
    const std::string covered = rest.substr(0, rest.find('\x1a'));
    char first[96];
    // The sum is cut to 16 bits, so an off_by of 1 on 0xFFFF states 00000 and the number stays at
    // five digits.
    std::snprintf(first, sizeof first, ";A Test Nodelist for Friday, May 2, 2014 -- Day number 122 : %05u\r\n",
                  static_cast<unsigned>((crc_of(covered) + off_by) & 0xFFFF));
    return first + rest;
}

TEST(ListCrc, ScanInPiecesOfAnySize) {
    const std::string body = ";A\r\nZone,2,Europe\r\n,1,Node\r\n";
    struct Case { const char* what; std::string bytes; CrcState state; };
    // The 64 bytes of "first line only" end after three of the five CRC digits, so that list
    // states none.
    const std::vector<Case> cases = {
        {"matching", list_with_crc(body), CRC_MATCHES},
        {"matching, Ctrl-Z and an epilogue", list_with_crc(body + "\x1a;epilogue\r\n"), CRC_MATCHES},
        {"CRC off by one", list_with_crc(body, 1), CRC_WRONG},
        {"CRs lost", [&] {
             std::string lf = list_with_crc(body);
             // The search starts behind the first line end, so the first line keeps its CR and the
             // damage lies wholly in the bytes the CRC covers.
             for (std::size_t at; (at = lf.find("\r\n", lf.find('\n') + 1)) != std::string::npos;) lf.erase(at, 1);
             return lf;
         }(), CRC_WRONG},
        {"no CRC stated", ";A Test list\r\n" + body, CRC_NONE},
        {"first line only", list_with_crc("").substr(0, 64), CRC_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Small pieces split the first line, its CR LF and the Ctrl-Z between calls, so the scan
        // must carry its state from one take to the next. Each size gets a fresh CrcScan.
        for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
            CrcScan scan;
            for (std::size_t at = 0; at < c.bytes.size(); at += piece)
                scan.take(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + at,
                          std::min(piece, c.bytes.size() - at));
            const ListCrc crc = crc_verdict(scan);
            ASSERT_EQ(crc.state, c.state) << piece;
            ASSERT_EQ(scan.first_line, c.bytes.substr(0, c.bytes.find_first_of("\r\n"))) << piece;
        }
    }
    ListCrc wrong{CRC_WRONG, 47145, 587};
    // Both numbers are padded to five digits, as in a list's first line: 587 is shown as 00587.
    EXPECT_EQ(crc_text(wrong), "CRC wrong: 47145 stated, 00587 computed");
    EXPECT_EQ(crc_text(ListCrc{CRC_MATCHES, 2616, 2616}), "CRC 02616 matches");
    EXPECT_EQ(crc_text(ListCrc{}), "no CRC");
}

} // namespace
} // namespace kesp
