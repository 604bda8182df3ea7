// The line rules of nodelist and pointlist files.
#include "nodelist/listline.hpp"
#include "nodelist/ownaddr.hpp"

#include <cstddef>
#include <string>

namespace kesp {

void set_zone_bit(ZoneBitmap& zones, std::uint16_t zone) {
    const unsigned z = zone % 256u;
    zones[z / 8] = static_cast<std::uint8_t>(zones[z / 8] | (1u << (z % 8)));
}

bool zone_bit(const ZoneBitmap& zones, std::uint16_t zone) {
    const unsigned z = zone % 256u;
    return (zones[z / 8] >> (z % 8)) & 1u;
}

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Decimal digits from `pos` up to the first non-digit, taken modulo 65536 as in the
// 16-bit fields they go into; 0 when no digit stands there (or the line ends before).
std::uint16_t number_at(std::string_view line, std::size_t pos) {
    std::uint16_t value = 0;
    for (; pos < line.size() && is_digit(line[pos]); ++pos)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(line[pos] - '0'));
    return value;
}

// One "%u" of a Boss line: blanks, then at least one digit. Advances `pos`.
bool scan_number(std::string_view text, std::size_t& pos, std::uint16_t& value) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size() || !is_digit(text[pos])) return false;
    value = number_at(text, pos);
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    return true;
}

bool scan_char(std::string_view text, std::size_t& pos, char ch) {
    if (pos >= text.size() || text[pos] != ch) return false;
    ++pos;
    return true;
}

// The rest of a Boss line: "zone:net/node" or "net/node". False when a number is missing.
bool read_boss(std::string_view rest, std::uint16_t& zone, std::uint16_t& net, std::uint16_t& node) {
    std::size_t pos = 0;
    if (rest.find(':') != std::string_view::npos) {
        return scan_number(rest, pos, zone) && scan_char(rest, pos, ':') &&
               scan_number(rest, pos, net) && scan_char(rest, pos, '/') &&
               scan_number(rest, pos, node);
    }
    return scan_number(rest, pos, net) && scan_char(rest, pos, '/') && scan_number(rest, pos, node);
}

bool starts_with(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

LineVerdict boss_line(ListContext& ctx, std::string_view rest) {
    std::uint16_t zone = ctx.boss_zone, net = 0, node = 0;
    if (!read_boss(rest, zone, net, node)) {
        ctx.boss_accepted = false;
        return LINE_BAD_BOSS;
    }
    ctx.boss_zone = zone;
    ctx.boss_accepted = is_own_node(NetAddress{zone, net, node, 0});
    return LINE_SKIP;
}

} // namespace

LineShape line_shape(std::string_view piece) {
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!piece.empty() && piece[0] == ';') return SHAPE_COMMENT;
    if (piece.find_first_not_of(" \t\r") == std::string_view::npos) return SHAPE_BLANK;
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos || comma + 1 >= piece.size() || !is_digit(piece[comma + 1]))
        return SHAPE_OTHER;
    static constexpr std::string_view keywords[] = {"",    "zone", "region", "host", "hub",
                                                    "pvt", "hold", "down",   "boss", "point"};
    const std::string_view word = piece.substr(0, comma);
    for (std::string_view keyword : keywords) {
        if (keyword.size() != word.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i) {
            const char ch = word[i];
            same = ((ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch) == keyword[i];
        }
        if (same) return SHAPE_ENTRY;
    }
    return SHAPE_OTHER;
}

ListContext start_list(int kind, std::uint8_t list_index) {
    ListContext ctx;
    ctx.kind = kind;
    const NetAddress main = settings.akas.empty() ? NetAddress{} : settings.akas.front();
    if (kind == LIST_POINTLIST) {
        ctx.key.zone = 0xFFFF;
        ctx.key.net = 0;
        ctx.key.node = 0;
    } else {
        ctx.key.zone = main.zone;
        ctx.key.net = main.net;
        ctx.key.node = main.node;
    }
    ctx.key.list_index = list_index;
    ctx.boss_zone = main.zone;
    ctx.region_shown = main.zone;
    return ctx;
}

LineVerdict list_line(ListContext& ctx, std::string_view piece, ZoneBitmap& zones) {
    ctx.key.flags = 0;
    // The rules work on the text up to a NUL byte, as a C string would end there.
    const std::size_t nul = piece.find('\0');
    if (nul != std::string_view::npos) piece = piece.substr(0, nul);
    if (!piece.empty() && piece[0] == ';') return LINE_SKIP;

    const std::string_view line = piece.substr(0, LIST_LINE_MAX);
    // Keywords are matched without regard to case, and only the keywords have letters
    // that matter (numbers, commas and the Boss address have none), so only the
    // beginning of the line is lower-cased.
    char head_buffer[8];
    const std::size_t head_length = line.size() < sizeof head_buffer ? line.size() : sizeof head_buffer;
    for (std::size_t i = 0; i < head_length; ++i) {
        const char ch = line[i];
        head_buffer[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    const std::string_view head(head_buffer, head_length);
    const bool pointlist = ctx.kind == LIST_POINTLIST;

    if (pointlist && starts_with(head, "boss,")) return boss_line(ctx, line.substr(5));
    if (pointlist && !ctx.boss_accepted) return LINE_SKIP;

    if (starts_with(head, ",")) {
        if (line.size() < 2 || !is_digit(line[1])) return LINE_SKIP;
        ctx.key.node = number_at(line, 1);
        return LINE_ENTER;
    }
    if (!pointlist && starts_with(head, "zone")) {
        const std::uint16_t zone = number_at(line, 5);
        ctx.key.zone = zone;
        ctx.key.net = zone;
        ctx.key.node = 0;
        ctx.region_shown = zone;
        set_zone_bit(zones, zone);
        return LINE_ENTER;
    }
    if (!pointlist && starts_with(head, "region")) {
        const std::uint16_t region = number_at(line, 7);
        ctx.key.net = region;
        ctx.key.node = 0;
        ctx.region_shown = region;
        return LINE_ENTER;
    }
    if (!pointlist && starts_with(head, "host")) {
        ctx.key.net = number_at(line, 5);
        ctx.key.node = 0;
        return LINE_ENTER;
    }
    if (starts_with(head, "down") || starts_with(head, "hold")) ctx.key.flags |= NODE_DOWN_HOLD;
    const std::size_t comma = line.find(',');
    if (comma != std::string_view::npos) {
        if (comma + 1 >= line.size() || !is_digit(line[comma + 1])) return LINE_SKIP;
        ctx.key.node = number_at(line, comma + 1);
    }
    return LINE_ENTER;
}

} // namespace kesp
