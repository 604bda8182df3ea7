// Reading a list file line by line through one large buffer.
#include "nodelist/listread.hpp"

#include "nodelist/listline.hpp"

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
    return true;
}

} // namespace

ListReader list_reader(HostFile& file, std::uint8_t* buffer, std::size_t capacity) {
    ListReader reader;
    reader.file = &file;
    reader.buffer = buffer;
    reader.capacity = capacity;
    return reader;
}

bool next_piece(ListReader& reader, std::string& piece, std::int64_t& start) {
    piece.clear();
    if (!refill(reader)) return false;
    start = reader.buffer_start + static_cast<std::int64_t>(reader.pos);
    while (piece.size() < LIST_LINE_MAX && refill(reader)) {
        const char ch = static_cast<char>(reader.buffer[reader.pos++]);
        if (ch == '\r' && refill(reader) && reader.buffer[reader.pos] == '\n') {
            ++reader.pos;
            piece.push_back('\n');
            break;
        }
        piece.push_back(ch);
        if (ch == '\n') break;
    }
    return true;
}

} // namespace kesp
