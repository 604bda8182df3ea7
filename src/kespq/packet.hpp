// kespq --packet FILE...: what a mail packet (*.pkt) in an inbound or outbound folder
// holds, and what is damaged in it.
//
// A packet is a 58-byte header, zero or more packed messages and the end-of-packet
// word 0x0000. Every number is an unsigned 16-bit little-endian word unless its size
// says otherwise.
//
// The header comes in three forms, which share the words at 0, 2, 18, 20, 22, 24-33
// and 34-37:
//
//   OFFSET SIZE  type 2 (FTS-0001)    type 2+ (FSC-0039, FSC-0048)   type 2.2 (FSC-0045)
//        0    2  origNode             origNode                       origNode
//        2    2  destNode             destNode                       destNode
//        4    2  year                 year                           origPoint
//        6    2  month, 0-11          month, 0-11                    destPoint
//        8    2  day, 1-31            day, 1-31                      reserved (8 bytes)
//       10    2  hour                 hour
//       12    2  minute               minute
//       14    2  second               second
//       16    2  baud                 baud                           subversion: 2
//       18    2  packet type: 2       packet type: 2                 packet type: 2
//       20    2  origNet              origNet (0xFFFF: see auxNet)   origNet
//       22    2  destNet              destNet                        destNet
//       24    1  product code         product code, low byte         product code
//       25    1  serial number        revision, major                revision
//       26    8  password             password                       password
//       34    2  origZone (0: none)   origZone (the QMail copy)      origZone
//       36    2  destZone (0: none)   destZone (the QMail copy)      destZone
//       38    2  fill (20 bytes)      auxNet (FSC-0048) or fill      origDomain (8 bytes)
//       40    2                       capability word, bytes swapped
//       42    1                       product code, high byte
//       43    1                       revision, minor
//       44    2                       capability word
//       46    2                       origZone                       destDomain (8 bytes)
//       48    2                       destZone
//       50    2                       origPoint
//       52    2                       destPoint
//       54    4                       product data                   product data
//       58       the first packed message
//
// The password is padded with NULs; a password of all 8 bytes has no NUL. The
// domains of type 2.2 are NUL-padded texts of the same kind.
//
// Telling the forms apart: the subversion word 2 at offset 16 (where the other forms
// keep the baud rate) makes type 2.2. Otherwise a capability word that equals its
// byte-swapped copy at offset 40 and has bit 0 set makes type 2+; anything else is the
// original type 2. In type 2+ the zones at 46 and 48 come first (the QMail copies at
// 34 and 36 stand in when they are 0), and a sender that is a point writes 0xFFFF as
// origNet and its net in auxNet (FSC-0048); a packet that gives a point with a real
// origNet is the older form (FSC-0039), whose origNet is the point's own node's.
//
// A packed message:
//
//   OFFSET SIZE  FIELD
//        0    2  message type: 2 (0 is the end-of-packet word instead)
//        2    2  origNode
//        4    2  destNode
//        6    2  origNet
//        8    2  destNet
//       10    2  attribute word (the bits of a stored message)
//       12    2  cost
//       14   20  date and time, "DD Mon YY  HH:MM:SS" and its NUL
//       34  <=36 toUserName, up to and including its NUL
//           <=36 fromUserName, likewise
//           <=72 subject, likewise
//           any  the text, up to and including its NUL: lines ended by CR, kludge
//                lines beginning with SOH
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace kesp {

constexpr std::size_t PACKET_HEADER_SIZE = 58;
constexpr std::size_t PACKED_MESSAGE_FIXED_SIZE = 34;   // the words and the date field
constexpr std::size_t PACKED_DATE_SIZE = 20;
constexpr std::size_t PACKED_TO_MAX = 36;
constexpr std::size_t PACKED_FROM_MAX = 36;
constexpr std::size_t PACKED_SUBJECT_MAX = 72;

enum PacketType { PACKET_2, PACKET_2PLUS, PACKET_2_2 };

// The header as its form gives it.
struct PacketHeader {
    PacketType type = PACKET_2;
    NetAddress orig, dest;
    bool aux_net = false;   // 2+: origNet was 0xFFFF, the net came from auxNet
    // The packet's date and baud rate (types 2 and 2+).
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, baud = 0;
    std::uint16_t product_code = 0;   // 2+: high byte from offset 42
    std::uint8_t revision_major = 0;  // type 2: the serial number
    std::uint8_t revision_minor = 0;  // 2+ only
    std::string password;             // the bytes before the first NUL, at most 8
    std::uint16_t capability = 0, capability_copy = 0;
    std::string orig_domain, dest_domain;          // 2.2
    std::array<std::uint8_t, 4> product_data{};    // 2+ and 2.2
};

// One packed message, as far as it could be read.
struct PacketMessage {
    std::size_t offset = 0;   // of its message type word
    std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0, cost = 0;
    std::string date;         // the date field up to its NUL
    std::optional<std::string> to_user, from_user, subject, text;   // without their NULs
};

// Something wrong in the packet: where, what, and after how many messages of the
// reading (0: in the header or before the first message).
struct PacketDamage {
    std::size_t offset = 0;
    std::string text;
    std::size_t after_messages = 0;
};

struct PacketReading {
    std::size_t size = 0;
    std::optional<PacketHeader> header;   // none when it is cut short or of another type
    std::vector<PacketMessage> messages;
    std::vector<PacketDamage> damage;
    std::optional<std::size_t> end_offset;   // of the end-of-packet word, when found
};

// Reads a whole packet file held in memory. Never fails: what cannot be read is in
// `damage`, each entry naming its offset; reading stops where nothing after can be
// placed (a field without its NUL, a message type other than 2).
PacketReading read_packet(const std::uint8_t* data, std::size_t size);

// The readable report of one packet, headed by `name`. The password is shown as set
// or not and its length, its letters only with `show_password`.
std::string packet_report(const std::string& name, const PacketReading& reading, bool show_password);

// Prints the report of each packet file on standard output; the exit code
// (kespq.hpp): 1 when a packet is damaged or cannot be read.
int kespq_packets(const std::vector<std::string>& files, bool show_password);

} // namespace kesp
