// A message composed for writing, in the canonical layout of a rewritten message: its
// header with every change, the held kludge lines, a warning text, the kept text, the
// tail lines, and this system's Via line with the date (ComposedMessage,
// msg/store.hpp). Also the bytes of a bad-mail copy. Nothing here writes a file.
#pragma once

#include <string>

#include "config/settings.hpp"
#include "msg/message.hpp"
#include "msg/store.hpp"

namespace kesp {

// The message as it now stands, composed for writing: first, with domain_map, the
// DOMAIN line a crossing between two domains needs (domain_gate), and `diag`, when
// given, as the $DIAG text; then the header (its address words brought up to date) and
// the canonical text with `warning`, when given, ahead of the kept text. The date line
// is that of the clock now.
ComposedMessage compose_message(Message& m, const WarningText* warning, const char* diag);
// A new message as it is stored for kesp's pass to take: the header as it stands and
// the canonical text (the held kludge lines, the kept text, any tail lines), without
// this system's Via line, which would have the pass leave it alone, and without the
// changes the pass makes (no DOMAIN line added, the header's zone and point words as
// they stand). Its tail_end is the size of its text.
ComposedMessage compose_new_message(const Message& m);
// A warning-text line with "|" as line ends and the first of each $ variable filled
// from `texts`.
std::string substitute_vars(const MsgTexts& texts, const std::string& line);
// When origin and destination are listed in different domains and the message has no
// DOMAIN line: adds one and the "Domain gated" tail line, and makes the own aka the
// origin in the INTL and the header.
void domain_gate(Message& m);
// A composed message as the bytes of a stored message: header, text, one NUL (into
// `bytes`, whose room is reused).
void message_file_bytes(const ComposedMessage& composed, std::string& bytes);
// The bad-mail copy of the message as read: the header as read, the text as read (its
// NULs turned into CRs, its tail trimmed), then CR, LF and NUL.
std::string bad_mail_copy_bytes(const Message& m);

} // namespace kesp
