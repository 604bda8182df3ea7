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

void process_net();
// One more than the highest leading number among the folder's *.msg files; 1 if none.
std::uint32_t next_msg_number(const std::string& folder);
void open_check_window();
void make_msg_texts();
// "%u:%u/%u.%u" or "%u:%u/%u", with "@domain" when the node's list has one.
std::string format_address(const NetAddress& address);
std::string via_note();
std::string attach_note();

} // namespace kesp
