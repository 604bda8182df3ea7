// The first line of a list and the CRC it states.
//
// A network's list (and its nodediff) begins with a line like
//   ;A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616
// that gives the list's date, the day of the year of that date, and, as five decimal
// digits after the line's last colon, a CRC-16 of the rest of the file: the XMODEM CRC
// (polynomial 0x1021, most significant bit first, starting from 0) of every byte from
// the first byte of the second line, its CR LF included, up to the end of the file or
// the first Ctrl-Z (0x1A), which is not covered. A list whose lines lost their CRs, a
// cut or an edited list fails it; many point lists state none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kesp {

// The XMODEM CRC-16 of `size` bytes, continued from `crc` (0 for a fresh start).
std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size);

// A list's date as its first line gives it.
struct ListDate {
    int year = 0;
    int month = 0;       // 1 to 12
    int day = 0;         // 1 to 31
    int day_number = -1; // "Day number nnn", -1 when the line gives none
};
// The date after the first English month name of the line ("January 3, 1997"), and the
// day number; none when the line names no date.
std::optional<ListDate> list_date(std::string_view first_line);
// "3 January 1997, day 003"; "day 003" or "no date" when parts are missing.
std::string date_text(const std::optional<ListDate>& date);
// -1, 0, 1 as `a` is earlier, the same day or later than `b`.
int compare_dates(const ListDate& a, const ListDate& b);

// The CRC stated in a first line: exactly five decimal digits after its last colon (blanks
// and the line end around them allowed); none otherwise. A value above 65535 is kept as
// written: no CRC-16 matches it.
std::optional<std::uint32_t> stated_crc(std::string_view first_line);

// A list's bytes read in one pass as they arrive: its first line, and the CRC of what
// follows it up to the end or the first Ctrl-Z.
struct CrcScan {
    std::string first_line;   // without its line end, cut to 255 characters
    bool first_line_done = false;
    bool stopped = false;     // a Ctrl-Z was met
    std::uint16_t crc = 0;
    // `no_end_mark`: the caller has looked, and the bytes hold no Ctrl-Z.
    void take(const std::uint8_t* data, std::size_t size, bool no_end_mark = false);
};

enum CrcState { CRC_NONE, CRC_MATCHES, CRC_WRONG };
struct ListCrc {
    CrcState state = CRC_NONE;
    std::uint32_t stated = 0;
    std::uint16_t computed = 0;
};
ListCrc crc_verdict(const CrcScan& scan);
// "CRC 02616 matches", "CRC wrong: 47145 stated, 00587 computed", "no CRC".
std::string crc_text(const ListCrc& crc);

// What the first line of the file at `dos_path` says, and its CRC, read once through;
// `readable` false when the file cannot be read.
struct ListHead {
    bool readable = false;
    std::string first_line;
    std::optional<ListDate> date;
    ListCrc crc;
};
ListHead read_list_head(const std::string& dos_path);
// The date of the first line of the file at `dos_path`, reading that line alone.
std::optional<ListDate> list_file_date(const std::string& dos_path);

} // namespace kesp
