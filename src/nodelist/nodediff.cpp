// Applying a nodediff to the list it was made for.
#include "nodelist/nodediff.hpp"

#include <cstdio>
#include <cstring>

namespace kesp {

namespace {

// Lines of a text taken one at a time: a line is the bytes up to and including its LF,
// or up to the end for a last line without one.
struct Lines {
    std::string_view text;
    // Offset of the next line's first byte. Callers also read it before and after skip() to cut
    // out the bytes passed over as one slice.
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    std::string_view next() {
        const std::size_t start = pos;
        const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
        pos = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
        return text.substr(start, pos - start);
    }
    // Passes over `count` lines; false (having passed over all there were) when fewer remain.
    bool skip(unsigned long count) {
        // A count of 0 passes over nothing and succeeds, even at the end of the text.
        for (; count > 0; --count) {
            if (at_end()) return false;
            next();
        }
        return true;
    }
    unsigned long remaining() const {
        unsigned long count = 0;
        // Counts on a copy, so the position of this object stays where it is.
        for (Lines rest = *this; !rest.at_end(); rest.next()) ++count;
        return count;
    }
};

// The bytes before the first Ctrl-Z.
std::string_view before_end_mark(std::string_view text) {
    const std::size_t end = text.find('\x1a');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Takes off every trailing CR and LF, so a line ending in CR LF equals the same line ending in LF
// alone.
std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// "A12", "C3", "D20": the letter and the count; false for anything else.
bool read_command(std::string_view line, char& letter, unsigned long& count) {
    line = without_line_end(line);
    // A letter and at most nine digits: the count stays at or below 999999999, which a 32-bit
    // unsigned long holds. A blank line is too short and so is no command.
    if (line.size() < 2 || line.size() > 10) return false;
    letter = line[0];
    if (letter != 'A' && letter != 'C' && letter != 'D') return false;
    count = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        // For "C12" the count goes 0, 1, 12.
        count = count * 10 + static_cast<unsigned long>(line[i] - '0');
    }
    return true;
}

DiffResult refused(std::string reason) {
    DiffResult result;
    result.reason = std::move(reason);
    return result;
}

std::string at_line(const char* what, unsigned long line) {
    return std::string(what) + " (line " + std::to_string(line) + ")";
}

} // namespace

bool diff_fits(std::string_view old_list, std::string_view diff) {
    Lines old_lines{before_end_mark(old_list)};
    Lines diff_lines{before_end_mark(diff)};
    // An empty text on either side has no first line to compare, so two empty texts do not fit.
    if (old_lines.at_end() || diff_lines.at_end()) return false;
    return without_line_end(old_lines.next()) == without_line_end(diff_lines.next());
}

DiffResult apply_nodediff(std::string_view old_list, std::string_view diff) {
    if (!diff_fits(old_list, diff)) return refused("its first line is not that of the list");
    // Starts again at the first line of the old list: the comparison in diff_fits consumed nothing
    // here, so the commands must copy or skip that line too.
    Lines old_lines{before_end_mark(old_list)};
    Lines commands{before_end_mark(diff)};
    commands.next();

    DiffResult result;
    std::string& out = result.list;
    // Each old line is copied at most once and each diff line added at most once, so this room,
    // with one byte for the Ctrl-Z, is enough.
    out.reserve(old_list.size() + diff.size() + 1);
    unsigned long line_number = 1;
    while (!commands.at_end()) {
        const std::string_view line = commands.next();
        ++line_number;
        char letter = 0;
        unsigned long count = 0;
        if (!read_command(line, letter, count))
            return refused("line " + std::to_string(line_number) + " is no A, C or D command");
        if (letter == 'A') {
            const std::size_t from = commands.pos;
            if (!commands.skip(count))
                return refused(at_line("it ends inside the lines an A command adds", line_number));
            out.append(commands.text.substr(from, commands.pos - from));
            line_number += count;
            continue;
        }
        // C and D both move through the old list; D differs only in that nothing is appended.
        const std::size_t from = old_lines.pos;
        if (!old_lines.skip(count)) return refused(at_line("it copies or skips past the end of the list", line_number));
        if (letter == 'C') out.append(old_lines.text.substr(from, old_lines.pos - from));
    }
    if (const unsigned long left = old_lines.remaining(); left > 0)
        return refused("it leaves " + std::to_string(left) + (left == 1 ? " line" : " lines") + " of the list unused");
    // Both inputs were cut before their own Ctrl-Z, so this is the only one in the new list. It
    // goes in before the CRC scan, which is given the complete bytes.
    out.push_back('\x1a');

    CrcScan scan;
    scan.take(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    result.crc = crc_verdict(scan);
    if (result.crc.state == CRC_NONE) return refused("the list it makes states no CRC");
    if (result.crc.state == CRC_WRONG) {
        char text[80];
        std::snprintf(text, sizeof text, "the list it makes states CRC %05u, its bytes give %05u",
                      static_cast<unsigned>(result.crc.stated), static_cast<unsigned>(result.crc.computed));
        // A fresh result leaves the rejected list behind; only the two CRC values are carried over
        // for the caller.
        DiffResult wrong = refused(text);
        wrong.crc = result.crc;
        return wrong;
    }
    result.applied = true;
    return result;
}

} // namespace kesp
