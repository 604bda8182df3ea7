// Applying a nodediff: last week's list and the diff that turns it into this week's.
//
// A nodediff (NODEDIFF.nnn) begins with the first line of the list it applies to;
// then come commands, each on a line of its own:
//   Ann   add the next nn lines of the diff
//   Cnn   copy the next nn lines of the old list
//   Dnn   skip the next nn lines of the old list
// The first added line is the new list's first line, with its CRC (nodelist/listcrc.hpp).
// A line is the bytes up to and including its LF (the last may lack one). The old
// list's lines end at its first Ctrl-Z, which is not a line; every one of them must be
// consumed. The new list ends with one Ctrl-Z, and only a new list whose CRC matches is
// the list the diff was made for. A Ctrl-Z in the diff ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nodelist/listcrc.hpp"

namespace kesp {

struct DiffResult {
    bool applied = false;
    // Why the diff does not apply, when it does not: "its first line is not that of
    // the list", "line 7 is no A, C or D command", "it ends inside the lines an A
    // command adds (line 40)", "it copies or skips past the end of the list (line 9)",
    // "it leaves 3 lines of the list unused", "the list it makes states no CRC", "the
    // list it makes states CRC 12345, its bytes give 23456".
    std::string reason;
    std::string list;   // the new list's bytes, when applied
    ListCrc crc;        // the new list's CRC, when the commands went through
};

DiffResult apply_nodediff(std::string_view old_list, std::string_view diff);

// Whether the diff's first line is the first line of `old_list` (line ends aside).
bool diff_fits(std::string_view old_list, std::string_view diff);

} // namespace kesp
