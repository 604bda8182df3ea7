// Reading list files in pieces of at most 255 characters, with their offsets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "nodelist/listread.hpp"
#include "support/support.hpp"

namespace kesp {
namespace {

using Pieces = std::vector<std::pair<std::int64_t, std::string>>;

// Reads the whole file through next_piece and collects each piece with its offset until it returns
// false. The reader works in the caller's buffer, so the vector has to live as long as the reader.
Pieces read_pieces(const std::string& path, std::size_t capacity) {
    HostFile file;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(file_open(file, path, OPEN_READ, SHARE_DENY_NONE));
    std::vector<std::uint8_t> buffer(capacity);
    ListReader reader = list_reader(file, buffer.data(), buffer.size());
    Pieces pieces;
    std::string piece;
    std::int64_t start = -1;
    while (next_piece(reader, piece, start)) pieces.emplace_back(start, piece);
    return pieces;
}

TEST(ListRead, PiecesAndOffsets) {
    // Offsets count bytes of the file, while a CR LF is handed out as one "\n": "one\r\n" takes 5
    // bytes, so "two" starts at 5. With 254 characters the "\n" is the 255th and still fits; with
    // 255 it becomes a piece at offset 255. The 600 characters split as 255 + 255 + 90, and the
    // next line starts at 601.
    const std::string a254(254, 'a'), b255(255, 'b'), c600(600, 'c');
    struct Case { const char* what; std::string bytes; Pieces pieces; };
    const std::vector<Case> cases = {
        {"CR LF and LF lines, last line without end", "one\r\ntwo\nthree",
         {{0, "one\n"}, {5, "two\n"}, {9, "three"}}},
        {"a lone CR stays in the line", "a\rb\r\r\nc\r",
         {{0, "a\rb\r\n"}, {6, "c\r"}}},
        {"blank lines", "\r\n\n,1\r\n", {{0, "\n"}, {2, "\n"}, {3, ",1\n"}}},
        {"254 characters and CR LF are one piece", a254 + "\r\n" + ",2\n",
         {{0, a254 + "\n"}, {256, ",2\n"}}},
        {"255 characters leave the line end for a piece of its own", b255 + "\r\n",
         {{0, b255}, {255, "\n"}}},
        {"a 600-character line comes in three pieces", c600 + "\nx",
         {{0, std::string(255, 'c')}, {255, std::string(255, 'c')}, {510, std::string(90, 'c') + "\n"},
          {601, "x"}}},
        {"NUL and 0x1A bytes are handed out as they are", std::string("a\0b\x1a\n", 5),
         {{0, std::string("a\0b\x1a\n", 5)}}},
        {"empty file", "", {}},
    };
    kesp_test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kesp_test::write_file(dir.file("LIST"), c.bytes);
        // The buffer size must not change anything, also when a CR LF straddles it.
        for (std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{30720}}) {
            SCOPED_TRACE(capacity);
            EXPECT_EQ(read_pieces(dir.file("LIST"), capacity), c.pieces);
        }
    }
}

} // namespace
} // namespace kesp
