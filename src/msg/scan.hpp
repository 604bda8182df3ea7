// The netmail folder: message numbers from file names, the next free number of a
// folder, the marker file kesp.mrk whose time stamp is the start of the last complete
// pass's scan, and the temporary files an interrupted run left behind.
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
// One more than the highest leading number among the folder's *.msg files; 1 if none.
// For the netmail folder during a pass, from the pass's listing.
std::uint32_t next_msg_number(const std::string& folder);
// The netmail folder during a pass (process_net): opened (false when it cannot be),
// then listed once, after the next marker has its time. The search for the
// marker, for the files of an interrupted run, for the next free number and the scan
// of the messages all read this one listing, which the pass keeps in step with the
// files it puts there before its scan. forget_netmail_listing closes the folder at
// the end of the pass.
bool open_netmail_folder();
void list_netmail_folder();
void forget_netmail_listing();
// The open netmail folder during the pass, else nullptr.
const HostFolder* netmail_folder();
// Whether the pass's listing is there to be read (from the listing to the scan).
bool netmail_listed();
// Every entry of the listing whose name matches `pattern` (of every kind, as
// find_entries gives them), in the folder search's order.
std::vector<DirEntry> netmail_entries(const std::string& pattern);
// The listing's entries given up (the folder stays open): once the scan has read them,
// the pass needs only the folder.
void drop_netmail_entries();
// The marker file kesp.mrk of the netmail folder. Its time is the moment the folder
// scan of the last complete pass began (0 when there is no marker), so that mail stored
// during a pass is taken by the next one; in DOS fashion it is kept to 2 seconds, and
// a file of the same 2-second step counts as new. The next marker is created as
// kesp.mrk.new just before the scan and renamed over kesp.mrk when the pass is
// complete; a pass that fails leaves kesp.mrk as it was.
std::string marker_path();
std::int64_t marker_time();
// Syncs the netmail folder's file system (what earlier runs wrote) and makes
// kesp.mrk.new in the open netmail folder; false when either fails (the pass then
// cannot renew the marker).
bool start_marker();
// During the pass (the netmail folder listed): kesp.mrk.new renamed over kesp.mrk,
// then the folder synced; false when a step failed.
bool renew_marker();
// Why start_marker or renew_marker failed last: "host path: reason".
const std::string& marker_failure_text();
void drop_new_marker();
// Creates a new message file in `folder` under the first number from `next_number` on
// whose file does not exist yet (an existing file is never replaced); `next_number`
// is left behind the number taken. The file's path, or "" when none could be created.
std::string create_message_file(const std::string& folder, std::uint32_t& next_number,
                                HostFile& file);
// A netmail folder that is missing, not a folder or unreadable ends the run: error box
// and '!' line "Can't read netmail folder <path>: <reason>", exit code 1.
void check_netmail_folder();
// The temporary files an interrupted run left in the netmail and bad-mail folders:
// numbered when their message carries this system's Via line, else removed.
void finish_interrupted_files();

// No listing of the netmail folder (the folder closed) and no marker failure, as at
// start (part of reset_msg_state).
void reset_scan_state();

} // namespace kesp
