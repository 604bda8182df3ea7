// Date formatting with %-conversions (the program's own table, not strftime's).
#include "time/format.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace kesp {

namespace {

// Turns calendar fields into text. format_time walks the format and copies plain characters; each
// % pair goes to convert, whose piece is appended as far as the buffer has room. Most pieces come
// from the fields alone, but the zone name and offset come from the zone state of time/ctime,
// where tm_isdst picks the summer or standard value.
const char* const DAY_NAMES[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const MONTH_NAMES[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// An index outside the table gives empty text, so a bad field drops the name instead of reading
// past the array.
std::string name_of(const char* const* table, int count, int index, bool short_form) {
    if (index < 0 || index >= count) return std::string();
    std::string name = table[index];
    return short_form ? name.substr(0, 3) : name;
}

// The long parameters widen the int fields to what %ld expects; arguments the format does not use
// are ignored.
std::string printed(const char* format, long a, long b = 0, long c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

const char* am_pm(const TimeFields& f) { return f.tm_hour < 12 ? "AM" : "PM"; }

// The text of one conversion character.
std::string convert(char c, const TimeFields& f) {
    switch (c) {
    case 'a': return name_of(DAY_NAMES, 7, f.tm_wday, true);
    case 'A': return name_of(DAY_NAMES, 7, f.tm_wday, false);
    case 'b':
    case 'h': return name_of(MONTH_NAMES, 12, f.tm_mon, true);
    case 'B': return name_of(MONTH_NAMES, 12, f.tm_mon, false);
    case 'd': return printed("%02ld", f.tm_mday);
    case 'D': return printed("%02ld/%02ld/%02ld", f.tm_mon + 1, f.tm_mday, f.tm_year);
    case 'e': return printed("%2ld", f.tm_mday);
    case 'H': return printed("%02ld", f.tm_hour);
    case 'I': return printed("%02ld", f.tm_hour % 12);
    case 'j': return printed("%03ld", f.tm_yday + 1);
    case 'm': return printed("%02ld", f.tm_mon + 1);
    case 'M': return printed("%02ld", f.tm_min);
    case 'n': return "\n";
    case 'p': return am_pm(f);
    case 'r': return printed("%02ld:%02ld:%02ld ", f.tm_hour, f.tm_min, f.tm_sec) + am_pm(f);
    case 'R': return printed("%02ld:%02ld", f.tm_hour, f.tm_min);
    case 'S': return printed("%02ld", f.tm_sec);
    case 't': return "\t";
    case 'T': return printed("%02ld:%02ld:%02ld", f.tm_hour, f.tm_min, f.tm_sec);
    case 'w': return printed("%ld", f.tm_wday);
    case 'y': return printed("%2ld", (f.tm_year + 1900L) % 100);
    case 'Y': return printed("%ld", f.tm_year + 1900L);
    case 'z': return f.tm_isdst ? zone_names().summer : zone_names().standard;
    case 'Z': {
        const ZoneState& zone = zone_state();
        // With a zone_offset of -18000 and a summer_shift of 3600, summer gives -14400 and the
        // text -0400. The sign is split off first, since dividing a negative value would put a
        // minus on the minutes too.
        long long offset = zone.zone_offset + (f.tm_isdst ? zone.summer_shift : 0);
        long long magnitude = offset < 0 ? -offset : offset;
        return std::string(offset < 0 ? "-" : "+") +
               printed("%02ld%02ld", static_cast<long>(magnitude / 3600), static_cast<long>(magnitude % 3600 / 60));
    }
    default: return std::string(1, c);  // %% and any other character: the character itself
    }
}

} // namespace

std::size_t format_time(char* buffer, std::size_t size, const char* format, const TimeFields& fields) {
    // Copied first: `fields` may be the static record of utc_fields/local_fields.
    const TimeFields f = fields;
    read_zone();
    // Without this, size - 1 would wrap around to a huge room.
    if (size == 0) return 0;
    std::size_t length = 0;
    std::size_t room = size - 1;
    bool cut = false;
    for (const char* p = format; *p; ++p) {
        std::string piece;
        if (*p != '%') {
            piece.assign(1, *p);
        } else if (p[1] != '\0') {
            // Steps over the conversion character, so the second % of a %% pair does not start
            // another conversion.
            piece = convert(*++p, f);
        }  // a '%' at the very end gives nothing
        std::size_t take = piece.size() <= room ? piece.size() : room;
        // A cut piece uses up the room, so later pieces add nothing. With size 5, "%Y-%m" for 2024
        // leaves "2024" in the buffer and returns 0.
        if (take < piece.size()) cut = true;
        std::memcpy(buffer + length, piece.data(), take);
        length += take;
        room -= take;
    }
    buffer[length] = '\0';
    return cut ? 0 : length;
}

} // namespace kesp
