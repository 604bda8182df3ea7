// Reading a list file line by line through one large buffer.
#include "nodelist/listread.hpp"

#include "nodelist/listline.hpp"

#include <cstring>

namespace kesp {

namespace {

// The first `byte` in buffer[from, fill), or fill.
std::size_t find_byte(const ListReader& reader, std::size_t from, int byte) {
    if (from >= reader.fill) return reader.fill;
    const void* at = std::memchr(reader.buffer + from, byte, reader.fill - from);
    return at ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - reader.buffer) : reader.fill;
}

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
        reader.next_mark = 0;
        return false;
    }
    reader.fill = static_cast<std::size_t>(got);
    reader.next_mark = find_byte(reader, 0, 0x1A);
    if (reader.scan) reader.scan->take(reader.buffer, reader.fill, reader.next_mark == reader.fill);
    return true;
}

// The mark of a piece taken from buffer[from, to): where its Ctrl-Z is, and the
// reader's next mark moved past the piece.
void mark_piece(ListReader& reader, ListPiece& piece, std::size_t from, std::size_t to) {
    piece.end_mark = std::string_view::npos;
    if (reader.next_mark < to) {
        piece.end_mark = reader.next_mark - from;
        reader.next_mark = find_byte(reader, to, 0x1A);
    }
}

// A piece that runs over the end of the buffer, gathered in the reader's own copy.
void gather_piece(ListReader& reader, ListPiece& piece) {
    std::string& text = reader.carry;
    text.clear();
    // Whole runs of the buffer are taken up to the line end, the room left in the piece
    // or the end of the buffer, whichever comes first.
    while (text.size() < LIST_LINE_MAX && refill(reader)) {
        const char* from = reinterpret_cast<const char*>(reader.buffer + reader.pos);
        std::size_t run = reader.fill - reader.pos;
        if (run > LIST_LINE_MAX - text.size()) run = LIST_LINE_MAX - text.size();
        if (const void* lf = std::memchr(from, '\n', run)) {
            const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            reader.pos += length + 1;
            // A CR directly before the LF is part of the line end.
            text.append(from, length > 0 && from[length - 1] == '\r' ? length - 1 : length);
            text.push_back('\n');
            break;
        }
        if (from[run - 1] != '\r') {
            text.append(from, run);
            reader.pos += run;
            continue;
        }
        // A CR at the end of the run: whether an LF follows may be known only after the
        // next read.
        text.append(from, run - 1);
        reader.pos += run;
        if (refill(reader) && reader.buffer[reader.pos] == '\n') {
            ++reader.pos;
            text.push_back('\n');
            break;
        }
        text.push_back('\r');
    }
    piece.text = text;
    piece.end_mark = text.find('\x1a');
    // The mark of the buffer now in hand starts after the piece.
    if (reader.next_mark < reader.pos) reader.next_mark = find_byte(reader, reader.pos, 0x1A);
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

bool next_piece(ListReader& reader, ListPiece& piece) {
    if (!refill(reader)) return false;
    piece.start = reader.buffer_start + static_cast<std::int64_t>(reader.pos);
    const std::size_t from = reader.pos;
    char* text = reinterpret_cast<char*>(reader.buffer + from);
    const std::size_t room = reader.fill - from;
    const std::size_t run = room < LIST_LINE_MAX ? room : LIST_LINE_MAX;
    // Most lines lie wholly in the buffer: the piece is a view of it.
    if (const void* lf = std::memchr(text, '\n', run)) {
        std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - text);
        reader.pos += length + 1;
        // A CR directly before the LF is part of the line end: the LF takes its place.
        if (length > 0 && text[length - 1] == '\r') text[length - 1] = '\n';
        else ++length;
        piece.text = std::string_view(text, length);
        mark_piece(reader, piece, from, reader.pos);
        return true;
    }
    if (run == LIST_LINE_MAX && text[run - 1] != '\r') {
        reader.pos += run;
        piece.text = std::string_view(text, run);
        mark_piece(reader, piece, from, reader.pos);
        return true;
    }
    gather_piece(reader, piece);
    return true;
}

bool next_piece(ListReader& reader, std::string& piece, std::int64_t& start) {
    ListPiece taken;
    if (!next_piece(reader, taken)) {
        piece.clear();
        return false;
    }
    piece.assign(taken.text);
    start = taken.start;
    return true;
}

} // namespace kesp
