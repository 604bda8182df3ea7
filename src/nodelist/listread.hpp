// Reading a list file line by line through one large buffer.
//
// A line is handed out as one piece of at most 255 characters, its LF included when it
// fits; a longer line comes out as several pieces. A CR directly before the LF is read
// as part of the line end, as text-mode reading on the lists' home system does, so a
// CR LF list and an LF list give the same pieces.
//
// A piece is a view: of the buffer itself when the line lies wholly in it (the CR of a
// CR LF line end is then overwritten with the LF, in the buffer, which every byte has
// left for the CRC before a piece is handed out), or of the reader's own copy when the
// line runs over the end of the buffer. The reader also tells where the piece's first
// Ctrl-Z is: it looks for one once per buffer filled (and tells the CRC scan what it
// found), not once per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/files.hpp"
#include "nodelist/listcrc.hpp"

namespace kesp {

struct ListReader {
    HostFile* file = nullptr;
    std::uint8_t* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t fill = 0;          // bytes in the buffer
    std::size_t pos = 0;           // next byte to hand out
    std::int64_t buffer_start = 0; // file offset of buffer[0]
    bool at_end = false;
    CrcScan* scan = nullptr;       // given every byte as it is read, when set
    // The first Ctrl-Z at or after `pos` in the buffer (`fill` for none), found when
    // the buffer is filled.
    std::size_t next_mark = 0;
    std::string carry;             // a piece that ran over the end of the buffer
};

// One piece of a line, as next_piece hands it out.
struct ListPiece {
    std::string_view text;        // valid until the next call
    std::int64_t start = 0;       // file offset of its first byte
    std::size_t end_mark = std::string_view::npos;  // the first Ctrl-Z in `text`
};

// Reads from `file` through `buffer` (`capacity` bytes, at least 1); every byte read
// also goes to `scan` when one is given, so that the list's CRC costs no second read.
ListReader list_reader(HostFile& file, std::uint8_t* buffer, std::size_t capacity, CrcScan* scan = nullptr);

// The next piece; false at the end of the file (or on a read error).
bool next_piece(ListReader& reader, ListPiece& piece);
// The same as a copy into `piece`, with the file offset of its first byte in `start`.
bool next_piece(ListReader& reader, std::string& piece, std::int64_t& start);

} // namespace kesp
