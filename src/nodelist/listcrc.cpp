// The first line of a list and the CRC it states.
#include "nodelist/listcrc.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/crcfold.hpp"
#include "host/files.hpp"

namespace kesp {

namespace {

constexpr std::uint16_t POLYNOMIAL = 0x1021;
// Bounds what CrcScan keeps of a file that has no LF at all, and is also the whole of what
// list_file_date reads.
constexpr std::size_t FIRST_LINE_MAX = 255;

// Sixteen tables for taking sixteen bytes a step: table k gives the CRC of a byte
// followed by k zero bytes, so that the bytes of a step are worked on side by side
// (8 kB of tables; a step costs sixteen loads and no chain of byte steps).
constexpr std::size_t STEP = 16;
using CrcTables = std::array<std::array<std::uint16_t, 256>, STEP>;

constexpr CrcTables make_tables() {
    CrcTables tables{};
    for (unsigned v = 0; v < 256; ++v) {
        // The byte starts in the top half of the 16 bits and is shifted out bit by bit. Bits above
        // the 16th pile up but are never tested, and the cast drops them: v = 1 reaches 0x8000
        // after seven shifts, and the eighth gives 0x1021.
        unsigned c = v << 8;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? (c << 1) ^ POLYNOMIAL : c << 1;
        tables[0][v] = static_cast<std::uint16_t>(c);
    }
    for (std::size_t k = 1; k < STEP; ++k)
        for (unsigned v = 0; v < 256; ++v) {
            // One byte step with a zero byte, applied to the table before. For v = 1 and k = 1:
            // 0x1021 shifted leaves 0x2100, and with tables[0][0x10], 0x1231, that makes 0x3331.
            const unsigned previous = tables[k - 1][v];
            tables[k][v] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    return tables;
}

constexpr CrcTables TABLES = make_tables();
// Runs from this length on are folded (host/crcfold.hpp), shorter ones go by the tables.
constexpr std::size_t FOLD_FROM = 64;

const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The decimal number at `pos` (at most `max_digits` digits), advancing `pos`; -1 when
// no digit stands there.
int number_at(std::string_view text, std::size_t& pos, int max_digits) {
    // -1 keeps "no digit" apart from a written 0. The digit limit also keeps the value from
    // overflowing; further digits stay at `pos` for the caller to meet.
    int value = -1;
    for (int digits = 0; pos < text.size() && is_digit(text[pos]) && digits < max_digits; ++digits, ++pos)
        value = (value < 0 ? 0 : value * 10) + (text[pos] - '0');
    return value;
}

void skip_blanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

} // namespace

// Three stages hand the running CRC on: folding, sixteen-byte steps, single bytes. Data may be
// split between calls at any point, provided each result goes into the next call.
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    // Long runs are first folded down to 16 bytes by the processor, where it can.
    if (size >= FOLD_FROM) {
        // Rounds down to whole blocks of 16: of 100 bytes 96 are folded, and 4 are left for the
        // byte loop.
        const std::size_t bulk = size & ~std::size_t{15};
        std::uint8_t folded[16];
        // The fold takes in the incoming CRC, so the 16 bytes it leaves are summed from 0. That
        // inner call is too short to fold again. When the fold returns false nothing has moved on,
        // and the tables do all the work.
        if (crc16_fold(crc, data, bulk, folded)) {
            crc = crc16_update(0, folded, sizeof folded);
            data += bulk;
            size -= bulk;
        }
    }
    unsigned c = crc;
    for (; size >= STEP; size -= STEP, data += STEP) {
        // The CRC is 16 bits wide, so it mixes with the first two bytes only. data[0] has fifteen
        // bytes after it in the step and takes table 15, data[15] takes table 0; as the CRC is
        // linear under XOR, the parts simply combine.
        c = TABLES[15][data[0] ^ (c >> 8)] ^ TABLES[14][data[1] ^ (c & 0xFF)] ^ TABLES[13][data[2]] ^
            TABLES[12][data[3]] ^ TABLES[11][data[4]] ^ TABLES[10][data[5]] ^ TABLES[9][data[6]] ^
            TABLES[8][data[7]] ^ TABLES[7][data[8]] ^ TABLES[6][data[9]] ^ TABLES[5][data[10]] ^
            TABLES[4][data[11]] ^ TABLES[3][data[12]] ^ TABLES[2][data[13]] ^ TABLES[1][data[14]] ^
            TABLES[0][data[15]];
    }
    // The mask keeps c within 16 bits; without it c >> 8 would run past the 256 entries.
    for (; size > 0; --size, ++data) c = ((c << 8) & 0xFFFF) ^ TABLES[0][(c >> 8) ^ *data];
    return static_cast<std::uint16_t>(c);
}

std::optional<ListDate> list_date(std::string_view line) {
    // A month name without a valid day and year after it does not end the search: in "Mayor's
    // list, May 3, 1997" the "May" of "Mayor" is passed over and the second one gives the date.
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (int m = 0; m < 12; ++m) {
            const std::size_t length = std::strlen(MONTHS[m]);
            // Case counts here. Near the end of the line compare sees only the characters left,
            // which then differ from the name.
            if (line.compare(at, length, MONTHS[m]) != 0) continue;
            std::size_t pos = at + length;
            skip_blanks(line, pos);
            const int day = number_at(line, pos, 2);
            if (pos < line.size() && line[pos] == ',') ++pos;
            skip_blanks(line, pos);
            const std::size_t year_at = pos;
            const int year = number_at(line, pos, 4);
            // The year must have four digits, so "97" is rejected. The day is held to 1 to 31
            // whatever the month.
            if (day < 1 || day > 31 || pos - year_at != 4) continue;
            ListDate date{year, m + 1, day, -1};
            const std::size_t label = line.find("Day number", pos);
            if (label != std::string_view::npos) {
                // 10 is the length of "Day number". Without digits after it number_at returns -1,
                // the same value as for a missing label.
                std::size_t number = label + 10;
                skip_blanks(line, number);
                date.day_number = number_at(line, number, 3);
            }
            return date;
        }
    }
    return std::nullopt;
}

std::string date_text(const std::optional<ListDate>& date) {
    // Below this the month indexes MONTHS, so it must be 1 to 12, as list_date delivers it.
    if (!date) return "no date";
    char text[64];
    if (date->day_number >= 0)
        std::snprintf(text, sizeof text, "%d %s %d, day %03d", date->day, MONTHS[date->month - 1], date->year,
                      date->day_number);
    else
        std::snprintf(text, sizeof text, "%d %s %d", date->day, MONTHS[date->month - 1], date->year);
    return text;
}

int compare_dates(const ListDate& a, const ListDate& b) {
    // 3 January 1997 becomes 19970103, so the order of the numbers is the order of the days. The
    // day number plays no part.
    const long x = a.year * 10000L + a.month * 100L + a.day;
    const long y = b.year * 10000L + b.month * 100L + b.day;
    return x < y ? -1 : x > y ? 1 : 0;
}

std::optional<std::uint32_t> stated_crc(std::string_view line) {
    const std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t pos = colon + 1;
    skip_blanks(line, pos);
    const std::size_t digits_at = pos;
    std::uint32_t value = 0;
    while (pos < line.size() && is_digit(line[pos])) value = value * 10 + static_cast<std::uint32_t>(line[pos++] - '0');
    // Counts digits, not the size of the value: "02616" is a CRC, "2616" is none. A run long
    // enough to wrap the 32-bit value is rejected here too.
    if (pos - digits_at != 5) return std::nullopt;
    for (; pos < line.size(); ++pos)
        if (line[pos] != ' ' && line[pos] != '\t' && line[pos] != '\r' && line[pos] != '\n') return std::nullopt;
    return value;
}

// Blocks may end anywhere, even between the CR and LF of the first line; the members carry the
// state from call to call, so blocks must come in file order.
void CrcScan::take(const std::uint8_t* data, std::size_t size, bool no_end_mark) {
    if (!first_line_done) {
        const void* lf = std::memchr(data, '\n', size);
        const std::size_t length = lf ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - data) : size;
        // Characters past the limit are dropped, but the search for the LF goes on, so the CRC
        // still starts at the second line.
        if (first_line.size() < FIRST_LINE_MAX)
            first_line.append(reinterpret_cast<const char*>(data), std::min(length, FIRST_LINE_MAX - first_line.size()));
        if (!lf) return;
        first_line_done = true;
        // Looked for in the gathered line and not in the block, since the CR may have come with
        // the block before.
        if (!first_line.empty() && first_line.back() == '\r') first_line.pop_back();
        data += length + 1;
        size -= length + 1;
    }
    // The size is 0 when the LF was the last byte of the block; after a Ctrl-Z all later blocks
    // are ignored.
    if (stopped || size == 0) return;
    const void* end = no_end_mark ? nullptr : std::memchr(data, 0x1A, size);
    if (end) {
        size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data);
        stopped = true;
    }
    crc = crc16_update(crc, data, size);
}

ListCrc crc_verdict(const CrcScan& scan) {
    ListCrc verdict;
    // Filled in even when the line states no CRC; the state then stays CRC_NONE. The scan must
    // have taken the whole list, or a sound one would come out as CRC_WRONG.
    verdict.computed = scan.crc;
    const std::optional<std::uint32_t> stated = stated_crc(scan.first_line);
    if (!stated) return verdict;
    verdict.stated = *stated;
    verdict.state = *stated == scan.crc ? CRC_MATCHES : CRC_WRONG;
    return verdict;
}

std::string crc_text(const ListCrc& crc) {
    char text[64];
    if (crc.state == CRC_MATCHES)
        std::snprintf(text, sizeof text, "CRC %05u matches", static_cast<unsigned>(crc.stated));
    else if (crc.state == CRC_WRONG)
        std::snprintf(text, sizeof text, "CRC wrong: %05u stated, %05u computed", static_cast<unsigned>(crc.stated),
                      static_cast<unsigned>(crc.computed));
    else
        return "no CRC";
    return text;
}

ListHead read_list_head(const std::string& dos_path) {
    ListHead head;
    HostFile file;
    if (!file_open(file, dos_path, OPEN_READ, SHARE_DENY_NONE)) return head;
    std::vector<std::uint8_t> buffer(64 * 1024);
    CrcScan scan;
    long got = 0;
    // `stopped` is tested before reading, so nothing is read after the Ctrl-Z and `got` keeps its
    // last positive count.
    while (!scan.stopped && (got = file_read(file, buffer.data(), buffer.size())) > 0)
        scan.take(buffer.data(), static_cast<std::size_t>(got));
    // A read error partway leaves `readable` false and drops what was scanned. An empty file ends
    // with 0 and does count as readable.
    if (got < 0) return head;
    // take removes the CR only on meeting the LF; a file of one unended line needs it done here.
    if (!scan.first_line_done && !scan.first_line.empty() && scan.first_line.back() == '\r')
        scan.first_line.pop_back();
    head.readable = true;
    head.first_line = scan.first_line;
    head.date = list_date(scan.first_line);
    head.crc = crc_verdict(scan);
    return head;
}

std::optional<ListDate> list_file_date(const std::string& dos_path) {
    HostFile file;
    if (!file_open(file, dos_path, OPEN_READ, SHARE_DENY_NONE)) return std::nullopt;
    char buffer[FIRST_LINE_MAX];
    const long got = file_read(file, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(got));
    // Without an LF the whole buffer is searched; a CR left at the end does not disturb list_date.
    return list_date(text.substr(0, text.find('\n')));
}

} // namespace kesp
