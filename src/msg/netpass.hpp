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
// The marker file kesp.mrk of the netmail folder: its time (0 when missing), and its
// renewal at the end of a pass (deleted first when `old_time` is not 0).
std::string marker_path();
std::int64_t marker_time();
void renew_marker(std::int64_t old_time);
// Creates a new message file in `folder` under the first number from `next_number` on
// whose file does not exist yet (an existing file is never replaced); `next_number`
// is left behind the number taken. The file's path, or "" when none could be created.
std::string create_message_file(const std::string& folder, std::uint32_t& next_number,
                                HostFile& file);
// A message file that could not be created at all (the folder is missing or cannot
// take it): "<function>: can't create: <path>" in the error box and the log ('!').
// The run goes on.
void report_not_created(const char* function, const std::string& path);
// The bad-mail copy of the current message: header as read, text, CR LF NUL.
void write_bad_mail_copy();
// The Fr/To lines in the check window and the three log lines of the current message.
void show_message_lines(const MsgEntry& entry);
void log_message_lines(const MsgEntry& entry);

} // namespace kesp
