// Directory search with DOS wildcards.
//
// The last component of the pattern is matched case-insensitively: a name splits at
// its last '.' into name and extension ("" when there is no '.'); '*' matches any run
// within its part, '?' any one character. Results come in byte order of their names.
//
// Attribute byte of a result:
//   0x01 read-only   the owner has no write permission
//   0x02 hidden      the name begins with '.'
//   0x10 directory
//   0x20 archive     a regular file
// A "normal files" search returns regular files (read-only and archive included) and
// leaves out hidden files, directories and everything that is neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.hpp"

namespace kesp {

constexpr std::uint8_t ATTR_READ_ONLY = 0x01;
constexpr std::uint8_t ATTR_HIDDEN    = 0x02;
constexpr std::uint8_t ATTR_DIRECTORY = 0x10;
constexpr std::uint8_t ATTR_ARCHIVE   = 0x20;

struct DirEntry {
    std::string name;          // as it is on disk
    std::uint8_t attrib = 0;
    std::uint16_t dos_date = 0; // bits 15-9 year-1980, 8-5 month, 4-0 day
    std::uint16_t dos_time = 0; // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
};

// Every match, whatever it is (hidden files, directories and special files too), with
// its attribute byte; "." and ".." are left out.
std::vector<DirEntry> find_entries(const std::string& dos_pattern);

// The entry of one host file named `name` on disk; false when it cannot be examined.
bool stat_entry(const std::string& host_file, const std::string& name, DirEntry& entry);

// Every entry of an open folder (as find_entries gives them for the pattern "*"), in
// the same order, each examined relative to the folder: one listing serves all the
// searches a run makes in one folder.
std::vector<DirEntry> list_folder(const HostFolder& folder);
// The entry of `name` in an open folder; false when it cannot be examined.
bool stat_entry_in(const HostFolder& folder, const std::string& name, DirEntry& entry);
// Whether an entry is a normal file, as find_files counts them.
bool normal_file(const DirEntry& entry);

// Normal files matching `dos_pattern` (for instance "C:\FD\MAIL\*.msg").
std::vector<DirEntry> find_files(const std::string& dos_pattern);

// Whether `name` matches the DOS wildcard `pattern` (both a single component).
bool dos_wildcard_match(const std::string& pattern, const std::string& name);

// The file time of a directory entry in seconds, through dtoxtime (2-second steps).
std::int64_t entry_time(const DirEntry& entry);

} // namespace kesp
