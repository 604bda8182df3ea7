// The netmail folder as the pass sees it: message numbers from file names, the next
// free number of a folder, its one listing during a pass, and the marker file
// kesp.mrk.
//
// The marker's time is the moment the folder scan of the last complete pass began (0
// when there is no marker), so that mail stored during a pass is taken by the next
// one; in DOS fashion it is kept to 2 seconds, and a file of the same 2-second step
// counts as new. The next marker is created as kesp.mrk.new just before the folder is
// listed, and renamed over kesp.mrk when the pass is complete; a pass that fails
// leaves kesp.mrk as it was.
//
// The folder store's pass over the folder (FolderStore::start_pass, list_new,
// end_pass) is defined in scan.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/dirsearch.hpp"
#include "host/files.hpp"

namespace kesp {

// The decimal value of the leading digits of a file name (0 when it has none); a
// value beyond 32 bits is taken as the largest 32-bit number.
std::uint32_t leading_number(const std::string& name);
// One more than the highest leading number among the folder's normal *.msg files; 1
// if none.
std::uint32_t next_msg_number(const std::string& folder);
// The marker time of the netmail folder `folder`, by a search of the folder (outside a
// pass).
std::int64_t marker_time(const std::string& folder);

// The netmail folder during a pass: opened first, the next marker made in it, then
// listed once, right after the marker has taken its time, so that the listing misses
// nothing the marker will say was seen. Every search the pass makes in the folder
// reads this listing, and the messages are opened relative to the open folder by the
// names listed.
struct FolderListing {
    HostFolder folder;
    bool listed = false;             // the folder has been listed (the pass is on)
    std::vector<DirEntry> entries;   // given up once the pass's scan has read them
    bool has_entries = false;
    // The marker's name as the folder spells it, by the rule of the DOS path lookup
    // (the exact spelling, else the first other one in byte order); kesp.mrk when the
    // folder has none, as in a node's first run.
    std::string marker_name = "kesp.mrk";
};

} // namespace kesp
