// The netmail pass: the folder scan, the work list, the display, the log lines, the
// bad-mail copy, the marker file kesp.mrk and the run counters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "msg/message.hpp"

namespace kesp {

// Per-message texts used by the display, the log and the warning-text variables
// ($MYADDR, $TOADDR, $FMADDR, $TOUSER, $FMUSER, $DIAG). Each up to 127 characters.
struct MsgTexts {
    std::string my_addr;
    std::string to_addr;
    std::string from_addr;
    std::string to_user;
    std::string from_user;
    std::string diag;
};
extern MsgTexts msg_texts;

struct RunCounters {
    std::uint16_t total = 0;
    std::uint16_t skipped = 0;
    std::uint16_t errors = 0;
};
extern RunCounters run_counters;

// Next free message numbers of the netmail and bad-mail folders.
extern std::uint32_t next_netmail_number;
extern std::uint32_t next_badmail_number;

extern std::vector<MsgEntry> work_list;
// Handle of the check window, 0 until it is opened.
extern int check_window;

void process_net();
// One more than the highest leading number among the folder's *.msg files; 1 if none.
std::uint32_t next_msg_number(const std::string& folder);
void open_check_window();
void make_msg_texts();
// "%u:%u/%u.%u" or "%u:%u/%u", with "@domain" when the node's list has one.
std::string format_address(const NetAddress& address);
std::string via_note();
std::string attach_note();

// The decimal value of the leading digits of a file name (0 when it has none); a
// value beyond 32 bits is taken as the largest 32-bit number.
std::uint32_t leading_number(const std::string& name);
// The marker file kesp.mrk of the netmail folder. Its time is the moment the folder
// scan of the last complete pass began (0 when there is no marker), so that mail stored
// during a pass is taken by the next one; in DOS fashion it is kept to 2 seconds, and
// a file of the same 2-second step counts as new. The next marker is created as
// kesp.mrk.new just before the scan and renamed over kesp.mrk when the pass is
// complete; a pass that fails leaves kesp.mrk as it was.
std::string marker_path();
std::int64_t marker_time();
// false when the next marker cannot be created (the pass then cannot renew it).
bool start_marker();
// false when the marker could not be renewed.
bool renew_marker();
void drop_new_marker();
// A netmail folder that is missing, not a folder or unreadable ends the run: error box
// and '!' line "Can't read netmail folder <path>: <reason>", exit code 1.
void check_netmail_folder();
// The temporary files an interrupted run left in the netmail and bad-mail folders:
// numbered when their message carries this system's Via line, else removed.
void finish_interrupted_files();
// The bad-mail copy of the current message: header as read, text, CR LF NUL. A
// bad-mail folder that does not exist or cannot take files is shown once per run in
// the error box and logged; every message whose copy it could not take is logged as
// "#<n> - No bad-mail copy made" and its handling goes on. Any other failure (a full
// disk) fails the message's handling.
void write_bad_mail_copy(const MsgEntry& entry);
// The Fr/To lines in the check window and the three log lines of the current message.
void show_message_lines(const MsgEntry& entry);
void log_message_lines(const MsgEntry& entry);

} // namespace kesp
