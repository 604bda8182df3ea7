// The JAM message base format: four files per area, all numbers little-endian.
//
//   <base>.jhr   the base header (1024 bytes), then message headers
//   <base>.jdt   message texts, one after another
//   <base>.jdx   the index: one 8-byte record per message number
//   <base>.jlr   lastread records, 16 bytes each
//
// Base header, the first 1024 bytes of .jhr:
//
//   offset size field
//   0      4    signature      "JAM\0"
//   4      4    date_created   Unix seconds
//   8      4    mod_counter    +1 on disk at every change of the base; wraps to 0
//   12     4    active_msgs    messages not deleted
//   16     4    password_crc   ffffffff: none
//   20     4    base_msg_num   the number of index record 0 (1 for a new area)
//   24     1000 reserved       (some programs keep a highwater dword at 24)
//
// Message header: 76 fixed bytes, then `subfield_length` bytes of subfields.
//
//   offset size field                offset size field
//   0      4    signature "JAM\0"    40     4    date_received
//   4      2    revision (1)         44     4    date_processed
//   6      2    reserved_word        48     4    message_number
//   8      4    subfield_length      52     4    attribute
//   12     4    times_read           56     4    attribute2
//   16     4    msgid_crc            60     4    text_offset (in .jdt)
//   20     4    reply_crc            64     4    text_length
//   24     4    reply_to             68     4    password_crc
//   28     4    reply_first          72     4    cost
//   32     4    reply_next
//   36     4    date_written
//
// Dates are Unix seconds; those made locally count the local clock's fields as if
// they were UTC.
//
// Subfield: 8 bytes of header, then `length` bytes of data.
//
//   offset size field
//   0      2    id          JAM_SF_* below
//   2      2    hi_id       reserved
//   4      4    length
//   8      n    data
//
// Index record (.jdx), 8 bytes: 0 receiver_crc (CRC of the receiver's name, A-Z
// lowered), 4 header_offset (in .jhr). Record i is message base_msg_num + i; a
// record of ffffffff and ffffffff has no header.
//
// Lastread record (.jlr), 16 bytes: 0 user_crc, 4 user_id, 8 last_read, 12 high_read.
//
// The CRC of the format is CRC-32 with the reflected polynomial edb88320, started at
// ffffffff and not inverted at the end, over the bytes with only A-Z lowered.
//
// Real bases hold wrong values that a reader must live with: CRCs that are not this
// CRC (so no stored CRC is used for anything), a password CRC drifted from ffffffff
// by a writer's sign errors (so it does not mean "protected"), header message
// numbers that are not the index position (the number is always the position), and
// subfield lengths that count each subfield's header twice (see parse_subfields).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kesp {

constexpr std::size_t JAM_BASE_HEADER_SIZE = 1024;
constexpr std::size_t JAM_FIXED_HEADER_SIZE = 76;
constexpr std::size_t JAM_SUBFIELD_HEADER_SIZE = 8;
constexpr std::size_t JAM_INDEX_RECORD_SIZE = 8;
constexpr std::size_t JAM_LASTREAD_SIZE = 16;
constexpr std::uint16_t JAM_REVISION = 1;
constexpr std::uint32_t JAM_NONE = 0xFFFFFFFF;   // no CRC, no password, no header

// Base header offsets.
constexpr std::size_t JBH_SIGNATURE = 0;
constexpr std::size_t JBH_DATE_CREATED = 4;
constexpr std::size_t JBH_MOD_COUNTER = 8;
constexpr std::size_t JBH_ACTIVE_MSGS = 12;
constexpr std::size_t JBH_PASSWORD_CRC = 16;
constexpr std::size_t JBH_BASE_MSG_NUM = 20;
constexpr std::size_t JBH_RESERVED = 24;

// Message header offsets.
constexpr std::size_t JMH_SIGNATURE = 0;
constexpr std::size_t JMH_REVISION = 4;
constexpr std::size_t JMH_RESERVED_WORD = 6;
constexpr std::size_t JMH_SUBFIELD_LENGTH = 8;
constexpr std::size_t JMH_TIMES_READ = 12;
constexpr std::size_t JMH_MSGID_CRC = 16;
constexpr std::size_t JMH_REPLY_CRC = 20;
constexpr std::size_t JMH_REPLY_TO = 24;
constexpr std::size_t JMH_REPLY_FIRST = 28;
constexpr std::size_t JMH_REPLY_NEXT = 32;
constexpr std::size_t JMH_DATE_WRITTEN = 36;
constexpr std::size_t JMH_DATE_RECEIVED = 40;
constexpr std::size_t JMH_DATE_PROCESSED = 44;
constexpr std::size_t JMH_MESSAGE_NUMBER = 48;
constexpr std::size_t JMH_ATTRIBUTE = 52;
constexpr std::size_t JMH_ATTRIBUTE2 = 56;
constexpr std::size_t JMH_TEXT_OFFSET = 60;
constexpr std::size_t JMH_TEXT_LENGTH = 64;
constexpr std::size_t JMH_PASSWORD_CRC = 68;
constexpr std::size_t JMH_COST = 72;

// Subfield ids.
constexpr std::uint16_t JAM_SF_ORIG_ADDRESS = 0;
constexpr std::uint16_t JAM_SF_DEST_ADDRESS = 1;
constexpr std::uint16_t JAM_SF_SENDER = 2;
constexpr std::uint16_t JAM_SF_RECEIVER = 3;
constexpr std::uint16_t JAM_SF_MSGID = 4;
constexpr std::uint16_t JAM_SF_REPLY = 5;
constexpr std::uint16_t JAM_SF_SUBJECT = 6;
constexpr std::uint16_t JAM_SF_PID = 7;
constexpr std::uint16_t JAM_SF_TRACE = 8;              // "YYYYMMDDHHMMSS" + address
constexpr std::uint16_t JAM_SF_FILE = 9;
constexpr std::uint16_t JAM_SF_FILE_ALIAS = 10;        // name, NUL, alias
constexpr std::uint16_t JAM_SF_FILE_REQUEST = 11;      // mask, NUL, password
constexpr std::uint16_t JAM_SF_FILE_WILDCARD = 12;
constexpr std::uint16_t JAM_SF_FILE_INDIRECT = 13;
constexpr std::uint16_t JAM_SF_KLUDGE = 2000;          // another kludge line, no SOH
constexpr std::uint16_t JAM_SF_SEEN_BY = 2001;
constexpr std::uint16_t JAM_SF_PATH = 2002;
constexpr std::uint16_t JAM_SF_FLAGS = 2003;
constexpr std::uint16_t JAM_SF_TIME_ZONE = 2004;

// Attribute bits.
constexpr std::uint32_t JAM_ATTR_LOCAL = 0x00000001;
constexpr std::uint32_t JAM_ATTR_IN_TRANSIT = 0x00000002;
constexpr std::uint32_t JAM_ATTR_PRIVATE = 0x00000004;
constexpr std::uint32_t JAM_ATTR_READ = 0x00000008;
constexpr std::uint32_t JAM_ATTR_SENT = 0x00000010;
constexpr std::uint32_t JAM_ATTR_KILL_SENT = 0x00000020;
constexpr std::uint32_t JAM_ATTR_ARCHIVE_SENT = 0x00000040;
constexpr std::uint32_t JAM_ATTR_HOLD = 0x00000080;
constexpr std::uint32_t JAM_ATTR_CRASH = 0x00000100;
constexpr std::uint32_t JAM_ATTR_IMMEDIATE = 0x00000200;
constexpr std::uint32_t JAM_ATTR_DIRECT = 0x00000400;
constexpr std::uint32_t JAM_ATTR_GATE = 0x00000800;
constexpr std::uint32_t JAM_ATTR_FILE_REQUEST = 0x00001000;
constexpr std::uint32_t JAM_ATTR_FILE_ATTACH = 0x00002000;
constexpr std::uint32_t JAM_ATTR_TRUNCATE_FILE = 0x00004000;
constexpr std::uint32_t JAM_ATTR_KILL_FILE = 0x00008000;
constexpr std::uint32_t JAM_ATTR_RECEIPT_REQUEST = 0x00010000;
constexpr std::uint32_t JAM_ATTR_CONFIRM_REQUEST = 0x00020000;
constexpr std::uint32_t JAM_ATTR_ORPHAN = 0x00040000;
constexpr std::uint32_t JAM_ATTR_FORCE_PICKUP = 0x00400000;
constexpr std::uint32_t JAM_ATTR_TYPE_LOCAL = 0x00800000;
constexpr std::uint32_t JAM_ATTR_TYPE_ECHO = 0x01000000;
constexpr std::uint32_t JAM_ATTR_TYPE_NET = 0x02000000;
constexpr std::uint32_t JAM_ATTR_NO_DISPLAY = 0x20000000;
constexpr std::uint32_t JAM_ATTR_LOCKED = 0x40000000;
constexpr std::uint32_t JAM_ATTR_DELETED = 0x80000000;

struct JamBaseHeader {
    std::uint32_t date_created = 0;
    std::uint32_t mod_counter = 0;
    std::uint32_t active_msgs = 0;
    std::uint32_t password_crc = JAM_NONE;
    std::uint32_t base_msg_num = 1;
    std::array<std::uint8_t, 1000> reserved{};
};

struct JamFixedHeader {
    std::uint16_t revision = JAM_REVISION;
    std::uint16_t reserved_word = 0;
    std::uint32_t subfield_length = 0;
    std::uint32_t times_read = 0;
    std::uint32_t msgid_crc = JAM_NONE;
    std::uint32_t reply_crc = JAM_NONE;
    std::uint32_t reply_to = 0;
    std::uint32_t reply_first = 0;
    std::uint32_t reply_next = 0;
    std::uint32_t date_written = 0;
    std::uint32_t date_received = 0;
    std::uint32_t date_processed = 0;
    std::uint32_t message_number = 0;
    std::uint32_t attribute = 0;
    std::uint32_t attribute2 = 0;
    std::uint32_t text_offset = 0;
    std::uint32_t text_length = 0;
    std::uint32_t password_crc = JAM_NONE;
    std::uint32_t cost = 0;
};

struct JamSubfield {
    std::uint16_t id = 0;
    std::uint16_t hi_id = 0;
    std::string data;

    bool operator==(const JamSubfield&) const = default;
};

// One message: its fixed header, its subfields in stored order, its text.
struct JamMessage {
    JamFixedHeader header;
    std::vector<JamSubfield> subfields;
    std::string text;
};

struct JamIndexRecord {
    std::uint32_t receiver_crc = JAM_NONE;
    std::uint32_t header_offset = JAM_NONE;

    bool no_header() const { return receiver_crc == JAM_NONE && header_offset == JAM_NONE; }
};

struct JamLastread {
    std::uint32_t user_crc = JAM_NONE;
    std::uint32_t user_id = JAM_NONE;
    std::uint32_t last_read = 0;
    std::uint32_t high_read = 0;
};

// What is wrong with bytes read from a base; JAM_INTACT when nothing is.
enum JamDamage {
    JAM_INTACT,
    JAM_BAD_SIGNATURE,       // not "JAM\0"
    JAM_BAD_REVISION,        // a message header of a revision other than 1
    JAM_CUT_SHORT,           // the file ends inside the record
    JAM_SUBFIELDS_OVERRUN,   // a subfield runs past the header's subfield length
    JAM_HEADER_OUTSIDE,      // an index record points outside .jhr
    JAM_TEXT_OUTSIDE,        // the text runs past the end of .jdt
};

// A damage and what shows it, e.g. {JAM_CUT_SHORT, "the header ends after 40 of 76 bytes"}.
struct JamFault {
    JamDamage damage = JAM_INTACT;
    std::string detail;

    bool intact() const { return damage == JAM_INTACT; }
};

// The CRC of the format over `bytes`, only A-Z lowered first.
std::uint32_t jam_crc(std::string_view bytes);

// The base header from `size` bytes (JAM_CUT_SHORT below 1024, JAM_BAD_SIGNATURE).
JamFault parse_base_header(const std::uint8_t* bytes, std::size_t size, JamBaseHeader& out);
// The 1024 bytes of a base header.
std::string build_base_header(const JamBaseHeader& header);

// The fixed part of a message header from `size` bytes at its start.
JamFault parse_fixed_header(const std::uint8_t* bytes, std::size_t size, JamFixedHeader& out);
// The subfields of a header whose subfield length is `stored`, from the `available`
// bytes after its fixed part (fewer than `stored` where the file ends first); `used`
// gets the bytes the subfields take. A subfield length that counts each subfield's
// 8 header bytes twice, as a peer writes it, is taken for what it is when the
// subfields end just there with the next header's signature or the end of the file.
JamFault parse_subfields(const std::uint8_t* bytes, std::size_t available, std::uint32_t stored,
                         std::vector<JamSubfield>& out, std::size_t& used);
// A whole message header: the 76 fixed bytes with `subfield_length` set from the
// subfields, then the subfields.
std::string build_message_header(JamFixedHeader header, const std::vector<JamSubfield>& subfields);
// The size build_message_header gives for these subfields.
std::size_t message_header_size(const std::vector<JamSubfield>& subfields);

JamIndexRecord parse_index_record(const std::uint8_t* bytes);
std::string build_index_record(const JamIndexRecord& record);
JamLastread parse_lastread(const std::uint8_t* bytes);
std::string build_lastread(const JamLastread& record);

// Where an index record's header lies in a .jhr of `jhr_size` bytes: JAM_HEADER_OUTSIDE
// unless its fixed part lies after the base header and inside the file.
JamFault check_header_place(const JamIndexRecord& record, std::uint64_t jhr_size);
// Whether a header's text lies inside a .jdt of `jdt_size` bytes (JAM_TEXT_OUTSIDE).
JamFault check_text_place(const JamFixedHeader& header, std::uint64_t jdt_size);

// The first subfield of `id`, or null.
const JamSubfield* find_subfield(const std::vector<JamSubfield>& subfields, std::uint16_t id);

} // namespace kesp
