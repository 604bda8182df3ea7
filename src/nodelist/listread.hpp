// Reading a list file line by line through one large buffer.
//
// A line is handed out as one piece of at most 255 characters, its LF included when it
// fits; a longer line comes out as several pieces. A CR directly before the LF is read
// as part of the line end, as text-mode reading on the lists' home system does, so a
// CR LF list and an LF list give the same pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
};

// Reads from `file` through `buffer` (`capacity` bytes, at least 1); every byte read
// also goes to `scan` when one is given, so that the list's CRC costs no second read.
ListReader list_reader(HostFile& file, std::uint8_t* buffer, std::size_t capacity, CrcScan* scan = nullptr);

// The next piece into `piece` and the file offset of its first byte into `start`;
// false at the end of the file (or on a read error).
bool next_piece(ListReader& reader, std::string& piece, std::int64_t& start);

} // namespace kesp
