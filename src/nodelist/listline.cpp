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

char lower_case(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Whether the line begins with `word` (lower case letters and punctuation), the line's
// letters taken without regard to case: keywords are matched so, and only the bytes
// compared are lower-cased. Byte by byte: the words are a few letters long and known
// where this is inlined.
inline bool starts_with_word(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower_case(line[i]) != word[i]) return false;
    return true;
}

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

LineShape line_shape(std::string_view piece) { return line_shape(piece, first_comma(piece)); }

LineShape line_shape(std::string_view piece, std::size_t comma) {
    if (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    if (!piece.empty() && piece[0] == ';') return SHAPE_COMMENT;
    if (piece.find_first_not_of(" \t\r") == std::string_view::npos) return SHAPE_BLANK;
    if (comma == std::string_view::npos || comma + 1 >= piece.size() || !is_digit(piece[comma + 1]))
        return SHAPE_OTHER;
    static constexpr std::string_view keywords[] = {"",    "zone", "region", "host", "hub",
                                                    "pvt", "hold", "down",   "boss", "point"};
    const std::string_view word = piece.substr(0, comma);
    for (std::string_view keyword : keywords) {
        if (keyword.size() != word.size()) continue;
        if (starts_with_word(word, keyword)) return SHAPE_ENTRY;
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
    return list_line(ctx, piece, zones, first_comma(piece), piece.find('\0'));
}

LineVerdict list_line(ListContext& ctx, std::string_view piece, ZoneBitmap& zones, std::size_t comma,
                      std::size_t nul) {
    ctx.key.flags = 0;
    // The rules work on the text up to a NUL byte, as a C string would end there.
    if (nul != std::string_view::npos) piece = piece.substr(0, nul);
    if (!piece.empty() && piece[0] == ';') return LINE_SKIP;

    const std::string_view line = piece.substr(0, LIST_LINE_MAX);
    if (comma >= line.size()) comma = std::string_view::npos;
    const bool pointlist = ctx.kind == LIST_POINTLIST;
    if (pointlist && starts_with_word(line, "boss,")) {
        // The rest of a Boss line is read up to its first NUL, wherever it stands.
        const std::size_t cut = line.find('\0');
        return boss_line(ctx, line.substr(5, cut == std::string_view::npos ? cut : cut - 5));
    }
    if (pointlist && !ctx.boss_accepted) return LINE_SKIP;

    if (starts_with_word(line, ",")) {
        if (line.size() < 2 || !is_digit(line[1])) return LINE_SKIP;
        ctx.key.node = number_at(line, 1);
        return LINE_ENTER;
    }
    if (!pointlist && starts_with_word(line, "zone")) {
        const std::uint16_t zone = number_at(line, 5);
        ctx.key.zone = zone;
        ctx.key.net = zone;
        ctx.key.node = 0;
        ctx.region_shown = zone;
        set_zone_bit(zones, zone);
        return LINE_ENTER;
    }
    if (!pointlist && starts_with_word(line, "region")) {
        const std::uint16_t region = number_at(line, 7);
        ctx.key.net = region;
        ctx.key.node = 0;
        ctx.region_shown = region;
        return LINE_ENTER;
    }
    if (!pointlist && starts_with_word(line, "host")) {
        ctx.key.net = number_at(line, 5);
        ctx.key.node = 0;
        return LINE_ENTER;
    }
    if (starts_with_word(line, "down") || starts_with_word(line, "hold")) ctx.key.flags |= NODE_DOWN_HOLD;
    if (comma != std::string_view::npos) {
        if (comma + 1 >= line.size() || !is_digit(line[comma + 1])) return LINE_SKIP;
        ctx.key.node = number_at(line, comma + 1);
    }
    return LINE_ENTER;
}

TakenLine take_line(ListContext& ctx, std::string_view piece, ZoneBitmap& zones) {
    if (piece.size() >= 2 && piece[0] == ',' && is_digit(piece[1])) {
        // An entry of no keyword: a node of the current net (a NUL after the number
        // ends the number as it would end the line).
        ctx.key.flags = 0;
        if (ctx.kind == LIST_POINTLIST && !ctx.boss_accepted) return {SHAPE_ENTRY, LINE_SKIP};
        ctx.key.node = number_at(piece, 1);
        return {SHAPE_ENTRY, LINE_ENTER};
    }
    const FirstComma first = first_comma_or_nul(piece);
    return {line_shape(piece, first.comma), list_line(ctx, piece, zones, first.comma, first.nul)};
}

} // namespace kesp
