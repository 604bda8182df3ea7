// Directory search with DOS wildcards.
//
// The last component of the pattern is matched case-insensitively: a name splits at
// its last '.' into name and extension ("" when there is no '.'); '*' matches any run
// within its part, '?' any one character. Results come in natural order of their
// names (see natural_less), so that 2.msg comes before 11.msg.
//
// Attribute byte of a result:
//   0x01 read-only   the owner has no write permission
//   0x02 hidden      the name begins with '.'
//   0x10 directory
//   0x20 archive     a regular file
// A "normal files" search returns regular files (read-only and archive included) and
// leaves out hidden files, directories and everything that is neither. A symbolic
// link is examined itself, not followed (it has none of the bits above), unless the
// search is asked to follow links: nodelists and the like may be links to the lists
// elsewhere, the files Kesp writes may not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.hpp"

namespace kesp {

constexpr std::uint8_t DOS_ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t DOS_ATTR_HIDDEN    = 0x02;
constexpr std::uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t DOS_ATTR_ARCHIVE   = 0x20;

// Whether a search describes a symbolic link as itself or as what it points to.
enum Links { LINKS_AS_THEY_ARE, FOLLOW_LINKS };

// What a directory entry is, beyond the DOS attributes.
enum EntryKind { ENTRY_REGULAR, ENTRY_FOLDER, ENTRY_SYMLINK, ENTRY_FIFO, ENTRY_SOCKET, ENTRY_DEVICE };

struct DirEntry {
    std::string name;          // as it is on disk
    std::uint8_t attrib = 0;
    EntryKind kind = ENTRY_REGULAR;
    std::uint32_t hard_links = 1;
    std::uint16_t dos_date = 0; // bits 15-9 year-1980, 8-5 month, 4-0 day
    std::uint16_t dos_time = 0; // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
};

// Every match, whatever it is (hidden files, directories, symbolic links and special
// files too), with its attribute byte; "." and ".." are left out.
std::vector<DirEntry> find_entries(const std::string& dos_pattern, Links links = LINKS_AS_THEY_ARE);

// The entry of one host file named `name` on disk; false when it cannot be examined.
// A symbolic link is described as itself, or with FOLLOW_LINKS as what it points to.
bool stat_entry(const std::string& host_file, const std::string& name, DirEntry& entry,
                Links links = LINKS_AS_THEY_ARE);

// Every entry of an open folder (as find_entries gives them for the pattern "*"), in
// the same order, each examined relative to the folder: one listing serves all the
// searches a run makes in one folder.
std::vector<DirEntry> list_folder(const HostFolder& folder);
// The entry of `name` in an open folder; false when it cannot be examined.
bool stat_entry_in(const HostFolder& folder, const std::string& name, DirEntry& entry);
// Whether an entry is a normal file, as find_files counts them.
bool normal_file(const DirEntry& entry);

// Normal files matching `dos_pattern` (for instance "C:\FD\MAIL\*.msg"); with
// FOLLOW_LINKS a link to a regular file counts as that file.
std::vector<DirEntry> find_files(const std::string& dos_pattern, Links links = LINKS_AS_THEY_ARE);

// "symbolic link", "folder", "FIFO", "socket", "device" or "regular file".
const char* entry_kind_text(EntryKind kind);

// Natural order: the names are compared piece by piece, a run of digits against a run
// of digits by the number it writes (leading zeros aside), anything else byte by byte;
// names equal that way ("01.msg", "1.msg") are taken in byte order.
bool natural_less(const std::string& a, const std::string& b);

// Whether `name` matches the DOS wildcard `pattern` (both a single component).
bool dos_wildcard_match(const std::string& pattern, const std::string& name);

// The file time of a directory entry in seconds, through dtoxtime (2-second steps).
std::int64_t entry_time(const DirEntry& entry);

} // namespace kesp
