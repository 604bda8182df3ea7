// What the pass shows and logs of a message: its texts, the check window, the Fr/To/Re
// lines, and addresses as text.
#pragma once

#include <string>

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

// Handle of the check window, 0 until it is opened.
extern int check_window;

// Opens the check window, titled with the system last called.
void open_check_window();
// Fills msg_texts (all but diag) from the current message.
void make_msg_texts();
// "%u:%u/%u.%u", or "%u:%u/%u" when the point is 0.
std::string plain_address(const NetAddress& address);
// plain_address with "@domain" when the node's list has one.
std::string format_address(const NetAddress& address);
// " via <zone gate>" when the message goes out through a zone gate, else "".
std::string via_note();
// " (File Attach)", " (File Request)" or "", by the header as read.
std::string attach_note();
// The Fr/To lines in the check window and the three log lines of the current message.
void show_message_lines(const MsgEntry& entry);
void log_message_lines(const MsgEntry& entry);

} // namespace kesp
