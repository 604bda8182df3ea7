// Stored messages (FTS-0001 "*.msg" files) and the message under processing.
//
// A stored message is the file "<folder>\<number>.msg": a 190-byte header, the text,
// one NUL. Header layout (numbers unsigned 16-bit little-endian, strings
// NUL-terminated within their field):
//
//   offset size field
//   0      36   from_user
//   36     36   to_user
//   72     72   subject
//   144    20   date_time
//   164    2    times_read
//   166    2    dest_node
//   168    2    orig_node
//   170    2    cost
//   172    2    orig_net
//   174    2    dest_net
//   176    8    fill        zone and point words of tossers (msg/addrwords.hpp)
//   184    2    reply_to
//   186    2    attribute
//   188    2    next_reply
//
// The text: lines end with CR (an LF directly after it belongs to the line end; a soft
// CR 0x8D counts as a CR). Lines beginning with SOH (0x01) are kludge lines.
//
// A rewritten message is laid out as: header; the held kludge lines in this order and
// form (each only when held)
//   "\x01DOMAIN: %u:%u/%u %s %u:%u/%u %s\r"   "\x01INTL %d:%d/%d %d:%d/%d\r"
//   "\x01TOPT %d\r"  "\x01FMPT %d\r"  "\x01MSGID: %s %08lx\r"  "\x01REPLY: %s %08lx\r"
//   "\x01PID: %s\r"  "\x01FLAGS %s\r";
// a warning text; the kept text pieces; the two tail lines; this system's Via line with
// its date line; one NUL. Nothing follows the NUL.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace kesp {

constexpr std::size_t MSG_HEADER_SIZE = 190;

// Where each header field begins (the table above); message.cpp checks at compile time
// that each field ends where the next begins and the last at MSG_HEADER_SIZE.
constexpr std::size_t HDR_FROM_USER = 0;
constexpr std::size_t HDR_TO_USER = 36;
constexpr std::size_t HDR_SUBJECT = 72;
constexpr std::size_t HDR_DATE_TIME = 144;
constexpr std::size_t HDR_TIMES_READ = 164;
constexpr std::size_t HDR_DEST_NODE = 166;
constexpr std::size_t HDR_ORIG_NODE = 168;
constexpr std::size_t HDR_COST = 170;
constexpr std::size_t HDR_ORIG_NET = 172;
constexpr std::size_t HDR_DEST_NET = 174;
constexpr std::size_t HDR_FILL = 176;
constexpr std::size_t HDR_REPLY_TO = 184;
constexpr std::size_t HDR_ATTRIBUTE = 186;
constexpr std::size_t HDR_NEXT_REPLY = 188;

// Attribute bits.
constexpr std::uint16_t ATTR_PRIVATE        = 0x0001;
constexpr std::uint16_t ATTR_CRASH          = 0x0002;
constexpr std::uint16_t ATTR_RECD           = 0x0004;
constexpr std::uint16_t ATTR_SENT           = 0x0008;
constexpr std::uint16_t ATTR_FILE_ATTACHED  = 0x0010;
constexpr std::uint16_t ATTR_IN_TRANSIT     = 0x0020;
constexpr std::uint16_t ATTR_ORPHAN         = 0x0040;
constexpr std::uint16_t ATTR_KILL_SENT      = 0x0080;
constexpr std::uint16_t ATTR_LOCAL          = 0x0100;
constexpr std::uint16_t ATTR_HOLD           = 0x0200;
constexpr std::uint16_t ATTR_FILE_REQUEST   = 0x0800;
constexpr std::uint16_t ATTR_RETURN_RECEIPT = 0x1000;
constexpr std::uint16_t ATTR_IS_RECEIPT     = 0x2000;
constexpr std::uint16_t ATTR_AUDIT_REQUEST  = 0x4000;
constexpr std::uint16_t ATTR_FILE_UPDATE    = 0x8000;

struct MsgHeader {
    std::array<char, 36> from_user{};
    std::array<char, 36> to_user{};
    std::array<char, 72> subject{};
    std::array<char, 20> date_time{};
    std::uint16_t times_read = 0;
    std::uint16_t dest_node = 0;
    std::uint16_t orig_node = 0;
    std::uint16_t cost = 0;
    std::uint16_t orig_net = 0;
    std::uint16_t dest_net = 0;
    std::array<std::uint8_t, 8> fill{};
    std::uint16_t reply_to = 0;
    std::uint16_t attribute = 0;
    std::uint16_t next_reply = 0;
};

MsgHeader header_from_bytes(const std::uint8_t* bytes);
void header_to_bytes(const MsgHeader& header, std::uint8_t* bytes);

// A NUL-terminated name field as text (at most the field's size).
std::string field_text(const char* field, std::size_t size);
template <std::size_t N> std::string field_text(const std::array<char, N>& field) {
    return field_text(field.data(), N);
}
// Stores `text` into a name field, cut to size - 1 and NUL-terminated.
void set_field(char* field, std::size_t size, const std::string& text);
template <std::size_t N> void set_field(std::array<char, N>& field, const std::string& text) {
    set_field(field.data(), N, text);
}

// Status flags of a work-list entry.
constexpr std::uint16_t MF_ZONE_GATED     = 0x0001;
constexpr std::uint16_t MF_UNKNOWN_ORIGIN = 0x0002;
constexpr std::uint16_t MF_UNKNOWN_DEST   = 0x0004;
constexpr std::uint16_t MF_ROUTED_CRASH   = 0x0008;
constexpr std::uint16_t MF_ATTACH_DENIED  = 0x0010;
constexpr std::uint16_t MF_SKIP           = 0x0020;
constexpr std::uint16_t MF_CORRUPT        = 0x0040;
constexpr std::uint16_t MF_UNKNOWN_USER   = 0x0080;
constexpr std::uint16_t MF_ROUTED_FREQ    = 0x0100;
constexpr std::uint16_t MF_ORIGIN_DOWN    = 0x0200;
constexpr std::uint16_t MF_ROUTE_ERROR    = 0x0400;
constexpr std::uint16_t MF_READ_ONLY      = 0x8000;

// One entry of the netmail pass's work list.
struct MsgEntry {
    std::uint32_t number = 0;     // leading digits of the file name
    std::uint16_t status = 0;
    std::int64_t file_time = 0;
    std::string file_name;        // the name the store found it under (in the netmail
                                  // folder the file's name, opened as is)
};

struct IntlAddresses {
    std::uint16_t dest_zone = 0;   // 0: no INTL held
    std::uint16_t dest_net = 0;
    std::uint16_t dest_node = 0;
    std::uint16_t orig_zone = 0;
    std::uint16_t orig_net = 0;
    std::uint16_t orig_node = 0;
};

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

// A run of bytes of the text, written back exactly.
struct TextPiece {
    std::uint32_t position = 0;
    std::uint32_t length = 0;
};

// A message in hand: where it came from, its header as read and as it is being
// changed, its text with the kludge lines cut out and their values held, and what the
// pass settles for it. Passed by reference from its reading to its writing; nothing of
// one message is carried into the next.
struct Message {
    MsgEntry entry;                    // its work-list entry: number, status, file name
    std::string path;                  // its full file name, for reports
    MsgHeader header;
    MsgHeader header_as_read;
    // The run's message buffer (MESSAGE_BUFFER_SIZE + 1 bytes, output/buffer.hpp), lent
    // to the message in hand by the pass; the text as read, converted in place.
    std::uint8_t* text = nullptr;
    std::uint32_t text_length = 0;
    std::vector<TextPiece> pieces;     // no limit on their number: nothing is lost

    IntlAddresses intl;
    std::int16_t fmpt = -1;
    std::int16_t topt = -1;
    // Kludge values are held whole, however long, and so written back unchanged.
    std::string msgid_address;
    std::uint32_t msgid_serial = 0;
    NetAddress msgid_origin;
    std::string reply_address;
    std::uint32_t reply_serial = 0;
    std::string pid;
    std::string flags_value;
    std::string domain_line;
    NetAddress domain_dest;
    std::string domain_dest_name;
    NetAddress domain_orig;
    std::string domain_orig_name;

    NetAddress dest;
    NetAddress orig;
    std::size_t dest_aka = 0;          // index into settings.akas
    std::size_t via_entry = 0;         // index into via_list
    std::string tail_line_1;
    std::string tail_line_2;
    // The header's fill bytes held the zone and point words of the addresses as read
    // (msg/addrwords.hpp): they are kept in step when the message is written.
    bool address_words = false;
    // The addresses and names as the display, the log and the warning texts show them,
    // made once the message is resolved and checked; a return made of the message
    // keeps them, so they go on describing the message as read.
    MsgTexts texts;
};

// "%s\\%u.msg"
std::string message_path(const std::string& folder, std::uint32_t number);

// The canonical DOMAIN line, SOH and CR included:
// "\x01DOMAIN: %u:%u/%u %s %u:%u/%u %s\r" (zone:net/node of each address).
std::string domain_line_text(const NetAddress& dest, const std::string& dest_name,
                             const NetAddress& orig, const std::string& orig_name);

} // namespace kesp
