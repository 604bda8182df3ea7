// JAM bases for tests: the four files built from a list of messages, and a base's
// index taken apart again.
//
// The builder is written from the format's layout alone (it does not use the
// program's JAM code, not even its CRC), so a test that reads its bases with the
// program checks both. Every field can be set, and every CRC and count the builder
// would compute can be overridden, so that damaged and foreign bases can be made too.
//
//   JamTestBase base;
//   base.messages.push_back(jam_netmail("Alice", "2:280/2", "Bob", "2:280/1", "Hi", "Hello.\r"));
//   write_jam_base(dir.file("NETMAIL"), base);   // NETMAIL.jhr .jdt .jdx .jlr
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesp_test {

// Attribute bits and subfield ids, as the format numbers them.
constexpr std::uint32_t JAM_TEST_LOCAL = 0x1;
constexpr std::uint32_t JAM_TEST_PRIVATE = 0x4;
constexpr std::uint32_t JAM_TEST_SENT = 0x10;
constexpr std::uint32_t JAM_TEST_DELETED = 0x80000000;
constexpr std::uint32_t JAM_TEST_TYPENET = 0x02000000;

struct JamTestSubfield {
    std::uint16_t id = 0;
    std::string data;
};

struct JamTestMessage {
    std::uint32_t attribute = JAM_TEST_LOCAL | JAM_TEST_PRIVATE | JAM_TEST_TYPENET;
    std::vector<JamTestSubfield> subfields;   // in stored order
    std::string text;
    std::uint32_t date_written = 999999000;   // Sep  9 2001 01:30:00
    std::uint32_t date_received = 0;
    std::uint32_t date_processed = 0;
    std::uint32_t times_read = 0, reply_to = 0, reply_first = 0, reply_next = 0, cost = 0, attribute2 = 0;
    std::uint32_t password_crc = 0xFFFFFFFF;
    // Left unset, each is what the format says: the number of the message's index
    // position, the CRCs of its MSGID, REPLY and receiver subfields.
    std::optional<std::uint32_t> message_number, msgid_crc, reply_crc, receiver_crc;
    // Its index record is ffffffff/ffffffff and it has no header.
    bool no_header = false;
};

struct JamTestBase {
    std::uint32_t date_created = 999000000;
    std::uint32_t mod_counter = 7;
    std::uint32_t base_msg_num = 1;
    std::uint32_t password_crc = 0xFFFFFFFF;
    std::optional<std::uint32_t> active;      // unset: the messages not deleted
    std::vector<JamTestMessage> messages;
};

struct JamTestFiles {
    std::string jhr, jdt, jdx, jlr;
};

JamTestFiles jam_test_files(const JamTestBase& base);
// Writes `path` + ".jhr", ".jdt", ".jdx" and ".jlr" (an empty lastread file).
void write_jam_base(const std::string& path, const JamTestBase& base);
void write_jam_files(const std::string& path, const JamTestFiles& files);
JamTestFiles read_jam_files(const std::string& path);

// A netmail as the tosser stores it: sender, receiver, subject, origin and destination
// address subfields, then `more`.
JamTestMessage jam_netmail(const std::string& from, const std::string& orig, const std::string& to,
                           const std::string& dest, const std::string& subject, const std::string& text,
                           const std::vector<JamTestSubfield>& more = {});

// The format's CRC over `bytes` with A-Z lowered, computed bit by bit.
std::uint32_t jam_test_crc(std::string_view bytes);

// One index record of a base's .jdx.
struct JamTestIndex {
    std::uint32_t receiver_crc = 0;
    std::uint32_t header_offset = 0;
};
std::vector<JamTestIndex> jam_test_index(const std::string& jdx);
// A little-endian dword of `bytes` at `offset`.
std::uint32_t jam_test_u32(const std::string& bytes, std::size_t offset);

} // namespace kesp_test
