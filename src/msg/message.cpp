// The stored-message header as bytes, its name fields, the message file name and the
// one message under processing.
#include "msg/message.hpp"

#include <cstdio>
#include <cstring>

#include "host/bytes.hpp"
#include "host/paths.hpp"

namespace kesp {

Message message;

namespace {

template <std::size_t N>
void get_field(std::array<char, N>& field, const std::uint8_t* bytes) {
    std::memcpy(field.data(), bytes, N);
}

template <std::size_t N>
void put_field(const std::array<char, N>& field, std::uint8_t* bytes) {
    std::memcpy(bytes, field.data(), N);
}

} // namespace

MsgHeader header_from_bytes(const std::uint8_t* bytes) {
    MsgHeader header;
    get_field(header.from_user, bytes + 0);
    get_field(header.to_user, bytes + 36);
    get_field(header.subject, bytes + 72);
    get_field(header.date_time, bytes + 144);
    header.times_read = get_u16(bytes + 164);
    header.dest_node = get_u16(bytes + 166);
    header.orig_node = get_u16(bytes + 168);
    header.cost = get_u16(bytes + 170);
    header.orig_net = get_u16(bytes + 172);
    header.dest_net = get_u16(bytes + 174);
    std::memcpy(header.fill.data(), bytes + 176, header.fill.size());
    header.reply_to = get_u16(bytes + 184);
    header.attribute = get_u16(bytes + 186);
    header.next_reply = get_u16(bytes + 188);
    return header;
}

void header_to_bytes(const MsgHeader& header, std::uint8_t* bytes) {
    put_field(header.from_user, bytes + 0);
    put_field(header.to_user, bytes + 36);
    put_field(header.subject, bytes + 72);
    put_field(header.date_time, bytes + 144);
    put_u16(bytes + 164, header.times_read);
    put_u16(bytes + 166, header.dest_node);
    put_u16(bytes + 168, header.orig_node);
    put_u16(bytes + 170, header.cost);
    put_u16(bytes + 172, header.orig_net);
    put_u16(bytes + 174, header.dest_net);
    std::memcpy(bytes + 176, header.fill.data(), header.fill.size());
    put_u16(bytes + 184, header.reply_to);
    put_u16(bytes + 186, header.attribute);
    put_u16(bytes + 188, header.next_reply);
}

std::string field_text(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, '\0', size);
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
    return std::string(field, length);
}

// Like strcpy into the field: the bytes after the terminating NUL keep what they held,
// so a header changed in one name writes back all its other bytes as they were.
void set_field(char* field, std::size_t size, const std::string& text) {
    if (size == 0) return;
    std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

std::string message_path(const std::string& folder, std::uint32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "%u.msg", static_cast<unsigned>(number));
    return strip_backslash(folder) + "\\" + name;
}

std::string domain_line_text(const NetAddress& dest, const std::string& dest_name,
                             const NetAddress& orig, const std::string& orig_name) {
    auto address = [](const NetAddress& a) {
        return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    };
    return "\x01" "DOMAIN: " + address(dest) + " " + dest_name + " " + address(orig) + " " +
           orig_name + "\r";
}

} // namespace kesp
