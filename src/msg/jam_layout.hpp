// How a JAM message is laid out in the stored form, part by part with the subfield
// each line came from: made by the way in, and held against what the pass wrote by
// the way back (jam_message.hpp). Only for the jam_message files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "msg/jam_format.hpp"
#include "msg/message.hpp"

namespace kesp::jam_layout {

// A JAM attribute bit and the stored message's bit of the same meaning.
struct AttributePair {
    std::uint32_t jam;
    std::uint16_t fts;
};
extern const AttributePair ATTRIBUTE_PAIRS[12];
// A JAM attribute bit that FTS-0001 keeps as a flag of the FLAGS line.
struct FlagBit {
    const char* flag;
    std::uint32_t jam;
};
extern const FlagBit FLAG_BITS[7];
std::uint32_t flag_bits_mask();

std::uint16_t fts_attribute(std::uint32_t jam);

// An address subfield read: zone:net/node[.point][@domain].
struct Address {
    NetAddress address;
    bool valid = false;       // the subfield is there and reads as an address
    bool has_zone = false;    // it names a zone
};
Address parse_address(const std::string& text);
// "z:n/f" or "z:n/f.p".
std::string address_text(const NetAddress& address);

// One line of the stored form made from a subfield (without SOH, without line end).
struct SubfieldLine {
    std::string line;         // as it stands in the text, SOH included
    std::size_t subfield;     // index into the message's subfields
};

struct Layout {
    MsgHeader header;
    Address orig, dest;
    std::string kludges;                  // the leading lines: INTL ... FLAGS
    std::vector<SubfieldLine> head;       // other kludge and time zone subfields
    std::string text;                     // .jdt's text, with a CR when lines follow
    std::vector<SubfieldLine> tail_other; // SEEN-BY and PATH
    std::vector<SubfieldLine> vias;       // Via kludges and traces, in stored order
};
Layout make_layout(const JamMessage& message);

// The kinds of subfields.
bool is_via_kludge(const JamSubfield& field);
// A kludge subfield holding a line of a kind the pass reads itself (by the same
// prefixes): the subfield id it stands in for (JAM_SF_MSGID, JAM_SF_REPLY,
// JAM_SF_PID, JAM_SF_FLAGS; JAM_SF_ORIG_ADDRESS for INTL, FMPT and TOPT, which have
// no place as kludges and are left as they are), or -1.
int stands_for(const JamSubfield& field);
bool is_flags_kludge(const JamSubfield& field);
bool is_file_subfield(std::uint16_t id);

// Blank-separated words.
std::vector<std::string> words(std::string_view text);

// JAM date (local clock as seconds) and the stored message's date text.
std::string date_text(std::uint32_t seconds);
// 0 when the text is not "DD Mon YY  HH:MM:SS".
std::uint32_t date_seconds(const std::string& text);

} // namespace kesp::jam_layout
