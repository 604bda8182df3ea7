// Reading a list file line by line through one large buffer.
#include "nodelist/listread.hpp"

#include "nodelist/listline.hpp"

#include <cstring>

namespace kesp {

namespace {

// Makes sure a byte is available; false at the end of the file.
bool refill(ListReader& reader) {
    if (reader.pos < reader.fill) return true;
    if (reader.at_end) return false;
    reader.buffer_start += static_cast<std::int64_t>(reader.fill);
    reader.pos = 0;
    reader.fill = 0;
    const long got = file_read(*reader.file, reader.buffer, reader.capacity);
    if (got <= 0) {
        reader.at_end = true;
        return false;
    }
    reader.fill = static_cast<std::size_t>(got);
    if (reader.scan) reader.scan->take(reader.buffer, reader.fill);
    return true;
}

} // namespace

ListReader list_reader(HostFile& file, std::uint8_t* buffer, std::size_t capacity, CrcScan* scan) {
    ListReader reader;
    reader.file = &file;
    reader.buffer = buffer;
    reader.capacity = capacity;
    reader.scan = scan;
    return reader;
}

bool next_piece(ListReader& reader, std::string& piece, std::int64_t& start) {
    piece.clear();
    if (!refill(reader)) return false;
    start = reader.buffer_start + static_cast<std::int64_t>(reader.pos);
    // Whole runs of the buffer are taken up to the line end, the room left in the piece
    // or the end of the buffer, whichever comes first.
    while (piece.size() < LIST_LINE_MAX && refill(reader)) {
        const char* from = reinterpret_cast<const char*>(reader.buffer + reader.pos);
        std::size_t run = reader.fill - reader.pos;
        if (run > LIST_LINE_MAX - piece.size()) run = LIST_LINE_MAX - piece.size();
        if (const void* lf = std::memchr(from, '\n', run)) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            reader.pos += length + 1;
            // A CR directly before the LF is part of the line end.
            piece.append(from, length > 0 && from[length - 1] == '\r' ? length - 1 : length);
            piece.push_back('\n');
            return true;
        }
        if (from[run - 1] != '\r') {
            piece.append(from, run);
            reader.pos += run;
            continue;
        }
        // A CR at the end of the run: whether an LF follows may be known only after the
        // next read.
        piece.append(from, run - 1);
        reader.pos += run;
        if (refill(reader) && reader.buffer[reader.pos] == '\n') {
            ++reader.pos;
            piece.push_back('\n');
            return true;
        }
        piece.push_back('\r');
    }
    return true;
}

} // namespace kesp
