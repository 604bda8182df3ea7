// The line rules of nodelist and pointlist files: one line in, the key it enters (or
// the decision to skip it) out. Kept apart from the file reading and the index so that
// every rule can be tried on its own.
//
// A nodelist line is "keyword,number,name,...": the keyword is Zone, Region, Host,
// Hub, Pvt, Hold, Down or nothing (a line starting with ','). A pointlist is a list of
// point lines under "Boss,zone:net/node" (or "Boss,net/node") lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "nodelist/node_index.hpp"

namespace kesp {

// Longest piece of a line taken at once; a longer line is read as several lines.
constexpr std::size_t LIST_LINE_MAX = 255;

void set_zone_bit(ZoneBitmap& zones, std::uint16_t zone);
bool zone_bit(const ZoneBitmap& zones, std::uint16_t zone);

// The reading state of one list file.
struct ListContext {
    int kind = LIST_NODELIST;
    NodeRecord key;                 // the key under construction
    bool boss_accepted = true;      // pointlist: points are taken from this boss
    std::uint16_t boss_zone = 0;    // pointlist: zone of the last Boss line
    std::uint16_t region_shown = 0; // nodelist: the region shown in the progress line
};

enum LineVerdict {
    LINE_SKIP,      // comment, rejected point, no number where one is needed
    LINE_ENTER,     // ctx.key is to be entered
    LINE_BAD_BOSS,  // a Boss line without its numbers; points are skipped from here on
};

// What a line is, for the guard's share of lines that are not nodelist lines: an
// entry "keyword,number,..." (keyword Zone, Region, Host, Hub, Pvt, Hold, Down, Boss,
// Point or none, in any case; the number starts with a digit), a comment (';'), a
// blank line, or anything else (also the second piece of an overlong line).
enum LineShape { SHAPE_ENTRY, SHAPE_COMMENT, SHAPE_BLANK, SHAPE_OTHER };
LineShape line_shape(std::string_view piece);
// The same for a piece whose first ',' is known to be at `comma` (npos for none).
LineShape line_shape(std::string_view piece, std::size_t comma);

// The context at the start of a list file of `kind`, from the main address.
ListContext start_list(int kind, std::uint8_t list_index);

// Applies the rules to one line (one piece of at most 255 characters, line end
// included or not). Zone lines of a nodelist set their bit in `zones`.
LineVerdict list_line(ListContext& ctx, std::string_view line, ZoneBitmap& zones);
// The same for a piece whose first ',' is at `comma` (npos for none) and whose first NUL
// is at `nul` when one comes before that comma (npos when none does, as first_comma
// tells): a NUL after the first comma cuts off nothing the rules look at, but for the
// rest of a pointlist's Boss line, where it is looked for.
LineVerdict list_line(ListContext& ctx, std::string_view line, ZoneBitmap& zones, std::size_t comma,
                      std::size_t nul);

// Where the first ',' of a piece is, and its first NUL when that comes earlier (npos
// for none). Keywords are short, so a plain walk finds them sooner than a search set
// up for long texts.
struct FirstComma {
    std::size_t comma = std::string_view::npos;
    std::size_t nul = std::string_view::npos;
};
inline FirstComma first_comma_or_nul(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == ',') return {i, std::string_view::npos};
        if (piece[i] == '\0') {
            const std::size_t comma = piece.find(',', i);
            return {comma, i};
        }
    }
    return {};
}
inline std::size_t first_comma(std::string_view piece) { return first_comma_or_nul(piece).comma; }

// One piece as the compiler takes it: its shape and the rules' verdict, as line_shape
// and list_line give them, with one look at it (a plain node line, ",<digit>...", the
// most common one, takes a few steps).
struct TakenLine {
    LineShape shape;
    LineVerdict verdict;
};
TakenLine take_line(ListContext& ctx, std::string_view piece, ZoneBitmap& zones);

} // namespace kesp
