// The kludge lines of a message's text: the formatted-input scanner behind them and the
// Via-line addresses, their kinds, and their parsing into the message.
#pragma once

#include <cstdint>
#include <string>

#include "msg/message.hpp"

namespace kesp {

// Values of one scan, in the order of the pattern's conversions: numbers in `numbers`,
// texts (%s, %[^\r\n]) in `texts`, each in its conversion's slot.
struct Scanned {
    int count = 0;   // conversions that succeeded, from the first on
    std::uint32_t numbers[8] = {};
    std::string texts[8];
};

// Reads the NUL-terminated `input` by `pattern` (see kludge.cpp for the rules).
Scanned scan_text(const std::uint8_t* input, const char* pattern);
Scanned scan_text(const std::string& input, const char* pattern);

enum KludgeKind { KLUDGE_NONE, KLUDGE_INTL, KLUDGE_FMPT, KLUDGE_TOPT, KLUDGE_MSGID,
                  KLUDGE_REPLY, KLUDGE_PID, KLUDGE_FLAGS, KLUDGE_DOMAIN };

// The kind of the kludge line at `position` of m.text (its SOH).
KludgeKind kludge_kind(const Message& m, std::uint32_t position);
// Takes the values of the kludge line at `position` into the message's kludge fields.
void parse_kludge(Message& m, KludgeKind kind, std::uint32_t position);
// The start of the line after the one at `position` (at the text's NUL when none).
std::uint32_t next_line(const Message& m, std::uint32_t position);

} // namespace kesp
