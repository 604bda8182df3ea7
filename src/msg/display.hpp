// What the pass shows and logs of a message: its texts, the check window, the Fr/To/Re
// lines, and addresses as text.
#pragma once

#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"

namespace kesp {

// Opens the check window, titled with the system last called; its window handle.
int open_check_window();
// Fills m.texts (all but diag) from the message as read and resolved.
void make_msg_texts(Message& m);
// "%u:%u/%u.%u", or "%u:%u/%u" when the point is 0.
std::string plain_address(const NetAddress& address);
// plain_address with "@domain" when the node's list has one.
std::string format_address(const NetAddress& address);
// " via <zone gate>" when the message goes out through a zone gate, else "".
std::string via_note(const Message& m);
// " (File Attach)", " (File Request)" or "", by the header as read.
std::string attach_note(const Message& m);
// The Fr/To lines in the check window and the three log lines of the message.
void show_message_lines(const Message& m);
void log_message_lines(const Message& m);
// With debug: the "~" lines that describe a message as read (the header's addresses,
// the INTL and the DOMAIN line held).
void log_debug_lines(const Message& m);

} // namespace kesp
