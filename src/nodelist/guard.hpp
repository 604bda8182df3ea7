// The guard of the compiled nodelist: a new compilation is held against the index in
// use before it replaces it, and an old list suspends the returns it would cause.
//
// A compilation is refused, and the old index kept, when
//   - its node index holds fewer than half the nodes of the old one (own points, which
//     come and go with the configuration, are not counted; nor is the count held
//     against an index of another number of list statements: a list taken out of
//     kesp.cfg is the sysop's own doing; nor are the nodes of a list whose CRC
//     matches: it is the list its network issued, and its shrinking is real), or
//   - the system's main address (its node) was listed in the old index and is not
//     in the new one, or
//   - a list file is mostly not nodelist lines: it has no nodelist entry at all, or
//     more than a quarter of its lines are neither entries ("keyword,number,...",
//     the keyword Zone, Region, Host, Hub, Pvt, Hold, Down, Boss, Point or none),
//     comments nor blank lines.
// Sound lists have no such lines at all (none in any of the real FidoNet, othernet and
// regional lists we tried, 1996 to 2026); a list unpacked with CR-only line ends, a
// file of random bytes or a nodediff in the place of the list have 70 to 100 percent.
// With no old index (or one that is damaged, or was itself compiled from a list of
// that kind) there is nothing to keep: the lists are compiled as they are, and a list
// that is mostly not nodelist lines is reported.
//
// KESP_NL.CHK, in the index folder, records a refused or doubtful compilation: two
// text lines ending in LF, the word "refused" or "suspect" and the reason with its
// figures. An accepted compilation of sound lists removes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodelist/listcrc.hpp"

namespace kesp {

// What the lines of one list file were, as the compiler read them.
struct ListFigures {
    std::uint32_t lines = 0;      // lines read, up to a line with Ctrl-Z
    std::uint32_t entries = 0;    // nodelist entries among them
    std::uint32_t not_list = 0;   // neither an entry, nor a comment, nor a blank line
    ListCrc crc;                  // the CRC its first line states, against its bytes
};

// Mostly not nodelist lines: no entry at all, or more than a quarter of other lines.
bool mostly_not_list(const ListFigures& figures);

// The node index in use, as the guard sees it before a compilation replaces it.
struct OldIndex {
    bool usable = false;          // there, sound, and not compiled from a doubtful list
    std::size_t keys = 0;         // nodes: keys other than own points
    bool own_listed = false;      // the main address's node is in it
    std::uint8_t own_list = 0;    // the statement whose file listed it
    std::vector<std::size_t> keys_by_list;
    // Statements at its compilation (words of KESP_NL.AGE), -1 when not known.
    long statements = -1;
};
OldIndex read_old_index();

// The new compilation, before it replaces the old one.
struct NewIndex {
    std::size_t keys = 0;                   // nodes, as in OldIndex
    bool own_listed = false;
    std::vector<std::size_t> keys_by_list;  // by statement
    std::vector<ListFigures> figures;       // by statement
};

enum GuardOutcome { GUARD_ACCEPT, GUARD_SUSPECT, GUARD_REFUSE };
struct GuardVerdict {
    GuardOutcome outcome = GUARD_ACCEPT;
    // "NODELIST.250: 1,203 nodes against 33,699 before" (refused), or
    // "NODELIST.250: 9,812 of 10,040 lines are not nodelist lines" (refused or suspect).
    std::string reason;
};
GuardVerdict judge_compilation(const OldIndex& old_index, const NewIndex& new_index);

// KESP_NL.CHK: written for a refused or suspect verdict, removed for an accepted one.
void record_verdict(const GuardVerdict& verdict);
struct GuardNote {
    GuardOutcome outcome = GUARD_ACCEPT;
    std::string reason;
};
// The note of the last compilation that was not plainly accepted, if any.
std::optional<GuardNote> read_guard_note();
// Removes a "refused" note (the index in use is up to date with the lists again).
void forget_refusal();

// "33,699": a count with its thousands grouped.
std::string grouped(std::uint64_t count);

// The age of the lists the index in use was compiled from: the newest of the list
// files of the statements (file_time, resolve_list_file having run). While the last
// compilation stands refused, the lists on disk are not those of the index in use:
// then the time of KESP_NL.IDX stands in (its lists are no newer than it).
struct ListAge {
    bool known = false;
    std::string what;             // "NODELIST.250", or "the index KESP_NL.IDX"
    std::int64_t seconds = 0;     // clock time minus the list's time
};
ListAge compiled_list_age();
// "8 days 1 hour"; "0 days 0 hours" for a list dated after the clock.
std::string age_text(std::int64_t seconds);
// True when `age` is beyond nodelist_max_age (false when the statement is absent).
bool beyond_max_age(const ListAge& age);

// Set for the run when the lists are older than nodelist_max_age: mail to an unknown
// destination then passes on as if the destination were allowed.
extern bool unknown_dest_returns_suspended;
// After the nodelist upkeep: sets unknown_dest_returns_suspended; the text of the '!'
// log line that tells of it when it is set ("NODELIST.250 is 9 days 2 hours old
// (nodelist_max_age 7): returns to unknown destinations suspended").
std::optional<std::string> check_list_age();

} // namespace kesp
