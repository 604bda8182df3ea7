// The stored-message header as bytes, its name fields and the message file name.
#include "msg/message.hpp"

#include <cstdio>
#include <cstring>
#include <tuple>

#include "host/bytes.hpp"
#include "host/paths.hpp"

namespace kesp {

namespace {

// Counts array elements, which equals bytes only because the header's arrays hold one-byte
// elements; an array of a wider type would need its element size multiplied in.
template <typename Field> constexpr std::size_t width = std::tuple_size_v<Field>;
constexpr std::size_t U16 = 2;

// Each offset is tied to the previous field's offset plus its width, so resizing one array stops
// the build until the later offsets follow: 36 + 36 = 72, 72 + 72 = 144, 144 + 20 = 164, and
// finally 188 + 2 = 190.
static_assert(HDR_FROM_USER == 0);
static_assert(HDR_TO_USER == HDR_FROM_USER + width<decltype(MsgHeader::from_user)>);
static_assert(HDR_SUBJECT == HDR_TO_USER + width<decltype(MsgHeader::to_user)>);
static_assert(HDR_DATE_TIME == HDR_SUBJECT + width<decltype(MsgHeader::subject)>);
static_assert(HDR_TIMES_READ == HDR_DATE_TIME + width<decltype(MsgHeader::date_time)>);
static_assert(HDR_DEST_NODE == HDR_TIMES_READ + U16);
static_assert(HDR_ORIG_NODE == HDR_DEST_NODE + U16);
static_assert(HDR_COST == HDR_ORIG_NODE + U16);
static_assert(HDR_ORIG_NET == HDR_COST + U16);
static_assert(HDR_DEST_NET == HDR_ORIG_NET + U16);
static_assert(HDR_FILL == HDR_DEST_NET + U16);
static_assert(HDR_REPLY_TO == HDR_FILL + width<decltype(MsgHeader::fill)>);
static_assert(HDR_ATTRIBUTE == HDR_REPLY_TO + U16);
static_assert(HDR_NEXT_REPLY == HDR_ATTRIBUTE + U16);
static_assert(HDR_NEXT_REPLY + U16 == MSG_HEADER_SIZE);

// N is deduced from the field, so the copy length cannot drift from its size. All N bytes are
// taken, including whatever follows the NUL.
template <std::size_t N>
void get_field(std::array<char, N>& field, const std::uint8_t* bytes) {
    std::memcpy(field.data(), bytes, N);
}

template <std::size_t N>
void put_field(const std::array<char, N>& field, std::uint8_t* bytes) {
    std::memcpy(bytes, field.data(), N);
}

} // namespace

// `bytes` must hold at least MSG_HEADER_SIZE bytes. Copying field by field keeps the stored layout
// independent of any padding in the struct.
MsgHeader header_from_bytes(const std::uint8_t* bytes) {
    MsgHeader header;
    get_field(header.from_user, bytes + HDR_FROM_USER);
    get_field(header.to_user, bytes + HDR_TO_USER);
    get_field(header.subject, bytes + HDR_SUBJECT);
    get_field(header.date_time, bytes + HDR_DATE_TIME);
    header.times_read = get_u16(bytes + HDR_TIMES_READ);
    header.dest_node = get_u16(bytes + HDR_DEST_NODE);
    header.orig_node = get_u16(bytes + HDR_ORIG_NODE);
    header.cost = get_u16(bytes + HDR_COST);
    // The pairs run in opposite orders: the node words are destination first, the net words origin
    // first.
    header.orig_net = get_u16(bytes + HDR_ORIG_NET);
    header.dest_net = get_u16(bytes + HDR_DEST_NET);
    std::memcpy(header.fill.data(), bytes + HDR_FILL, header.fill.size());
    header.reply_to = get_u16(bytes + HDR_REPLY_TO);
    header.attribute = get_u16(bytes + HDR_ATTRIBUTE);
    header.next_reply = get_u16(bytes + HDR_NEXT_REPLY);
    return header;
}

// The mirror of header_from_bytes: a field handled in one must be handled in the other. The fields
// leave no gaps, so all 190 bytes of the output are set.
void header_to_bytes(const MsgHeader& header, std::uint8_t* bytes) {
    put_field(header.from_user, bytes + HDR_FROM_USER);
    put_field(header.to_user, bytes + HDR_TO_USER);
    put_field(header.subject, bytes + HDR_SUBJECT);
    put_field(header.date_time, bytes + HDR_DATE_TIME);
    put_u16(bytes + HDR_TIMES_READ, header.times_read);
    put_u16(bytes + HDR_DEST_NODE, header.dest_node);
    put_u16(bytes + HDR_ORIG_NODE, header.orig_node);
    put_u16(bytes + HDR_COST, header.cost);
    put_u16(bytes + HDR_ORIG_NET, header.orig_net);
    put_u16(bytes + HDR_DEST_NET, header.dest_net);
    std::memcpy(bytes + HDR_FILL, header.fill.data(), header.fill.size());
    put_u16(bytes + HDR_REPLY_TO, header.reply_to);
    put_u16(bytes + HDR_ATTRIBUTE, header.attribute);
    put_u16(bytes + HDR_NEXT_REPLY, header.next_reply);
}

// The search stops at `size`, so a field without a NUL is returned whole: 36 filled bytes give 36
// characters.
std::string field_text(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
    return std::string(field, length);
}

// Like strcpy into the field: the bytes after the terminating NUL keep what they held,
// so a header changed in one name writes back all its other bytes as they were.
void set_field(char* field, std::size_t size, const std::string& text) {
    // `size` is unsigned, so size - 1 below would wrap to a huge limit for zero.
    if (size == 0) return;
    // One byte is kept for the NUL: in a 36-byte field a 40-character text is cut to 35, with the
    // NUL at index 35.
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string message_path(const std::string& folder, std::uint32_t number) {
    // The largest number, 4294967295, needs 10 digits, plus 4 for ".msg" and 1 for the NUL: 15 of
    // the 16 bytes.
    char name[16];
    std::snprintf(name, sizeof name, "%u.msg", static_cast<unsigned>(number));
    return strip_backslash(folder) + "\\" + name;
}

std::string domain_line_text(const NetAddress& dest, const std::string& dest_name,
                             const NetAddress& orig, const std::string& orig_name) {
    // The point is left out, as the line carries only zone:net/node.
    auto address = [](const NetAddress& a) {
        return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    };
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // the D of DOMAIN is one.
    return "\x01" "DOMAIN: " + address(dest) + " " + dest_name + " " + address(orig) + " " +
           orig_name + "\r";
}

} // namespace kesp
