/*
 * Builds stored messages as bytes and takes them apart again, for tests that compare what a
 * program read or wrote. A message is a fixed header of 190 bytes followed by its text and, as a
 * rule, a closing NUL. header_bytes and parse_message go through the same offsets in opposite
 * directions, so a change to one must be made in the other.
 */
#include "support/msgfile.hpp"

#include <cstdio>
#include <filesystem>

#include "msg/message.hpp"
#include "output/buffer.hpp"
#include "support/support.hpp"

namespace kesp_test {

namespace {

// Cuts the text to size - 1, so the field ends in a NUL: 20 bytes hold at most 19 characters. Old
// and new piece are equally long, which leaves the offsets after it unchanged.
void put_text(std::string& bytes, std::size_t offset, std::size_t size, const std::string& text) {
    std::string field = text.substr(0, size - 1);
    field.resize(size, '\0');
    bytes.replace(offset, size, field);
}

// Low byte first. The casts keep bytes from 0x80 up from being sign-extended into the high half.
std::uint16_t get16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// A field without a NUL is returned at its full length.
std::string get_text(const std::string& bytes, std::size_t offset, std::size_t size) {
    std::string field = bytes.substr(offset, size);
    std::size_t nul = field.find('\0');
    return nul == std::string::npos ? field : field.substr(0, nul);
}

} // namespace

std::string header_bytes(const StoredMsg& msg) {
    std::string bytes(190, '\0');
    put_text(bytes, 0, 36, msg.from_user);
    put_text(bytes, 36, 36, msg.to_user);
    put_text(bytes, 72, 72, msg.subject);
    put_text(bytes, 144, 20, msg.date_time);
    put_u16(bytes, 164, msg.times_read);
    put_u16(bytes, 166, msg.dest_node);
    put_u16(bytes, 168, msg.orig_node);
    put_u16(bytes, 170, msg.cost);
    put_u16(bytes, 172, msg.orig_net);
    put_u16(bytes, 174, msg.dest_net);
    // Made exactly 8 bytes long, cut or padded with zeros, so the fields behind it stay in place.
    std::string fill = msg.fill;
    fill.resize(8, '\0');
    bytes.replace(176, 8, fill);
    put_u16(bytes, 184, msg.reply_to);
    put_u16(bytes, 186, msg.attribute);
    put_u16(bytes, 188, msg.next_reply);
    return bytes;
}

std::string message_bytes(const StoredMsg& msg) {
    std::string bytes = header_bytes(msg) + msg.text;
    // Left out on request, which gives a message whose text simply stops at the end of the file.
    if (msg.terminating_nul) bytes.push_back('\0');
    return bytes;
}

std::string write_message(const std::string& folder, unsigned number, const StoredMsg& msg) {
    std::string path = folder + "/" + std::to_string(number) + ".msg";
    write_file(path, message_bytes(msg));
    return path;
}

std::string kludge(const std::string& body) { return "\x01" + body + "\r"; }

ParsedMsg parse_message(const std::string& bytes) {
    ParsedMsg msg;
    // Too short for a header: the bytes go into `body` as they are and the other members keep
    // their defaults.
    if (bytes.size() < 190) {
        msg.body = bytes;
        return msg;
    }
    msg.has_header = true;
    msg.header = bytes.substr(0, 190);
    msg.from_user = get_text(bytes, 0, 36);
    msg.to_user = get_text(bytes, 36, 36);
    msg.subject = get_text(bytes, 72, 72);
    msg.date_time = get_text(bytes, 144, 20);
    msg.times_read = get16(bytes, 164);
    msg.dest_node = get16(bytes, 166);
    msg.orig_node = get16(bytes, 168);
    msg.cost = get16(bytes, 170);
    msg.orig_net = get16(bytes, 172);
    msg.dest_net = get16(bytes, 174);
    msg.fill = bytes.substr(176, 8);
    msg.reply_to = get16(bytes, 184);
    msg.attribute = get16(bytes, 186);
    msg.next_reply = get16(bytes, 188);
    msg.body = bytes.substr(190);
    // The text ends at the first NUL, while `body` keeps whatever follows it.
    std::size_t nul = msg.body.find('\0');
    msg.text = nul == std::string::npos ? msg.body : msg.body.substr(0, nul);
    // True for "Hi" with one NUL as the last byte; false with no NUL, with two, or with bytes
    // after the first.
    msg.ends_with_single_nul = nul != std::string::npos && nul + 1 == msg.body.size();

    std::size_t at = 0;
    // Collects the lines starting with \x01 at the head of the text. The first other line ends the
    // run, as does one without a carriage return; from there on everything stays in
    // `after_kludges`, later \x01 lines included.
    while (at < msg.text.size() && msg.text[at] == '\x01') {
        std::size_t cr = msg.text.find('\r', at);
        if (cr == std::string::npos) break;
        // Drops the \x01 and the carriage return: "\x01ABC\rHi" gives the kludge "ABC" and leaves
        // "Hi".
        msg.kludges.push_back(msg.text.substr(at + 1, cr - at - 1));
        at = cr + 1;
    }
    msg.after_kludges = msg.text.substr(at);
    return msg;
}

StoredMsg routed_msg(std::uint16_t orig_net, std::uint16_t orig_node, std::uint16_t dest_net,
                     std::uint16_t dest_node, const std::string& text, std::uint16_t attribute) {
    // Fields not given here keep the defaults of StoredMsg.
    StoredMsg msg;
    msg.orig_net = orig_net;
    msg.orig_node = orig_node;
    msg.dest_net = dest_net;
    msg.dest_node = dest_node;
    msg.text = text;
    msg.attribute = attribute;
    return msg;
}

ParsedMsg read_message(const std::string& path) { return parse_message(read_file(path)); }

// Keys sort as text, so "10.msg" comes before "2.msg". The extension must be in lower case.
std::map<std::string, std::string> messages_in(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".msg")
            files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

bool whole_message(const std::string& bytes) {
    constexpr std::size_t header = 190;
    // The first NUL after the header must be the last byte. A header with one NUL behind it passes
    // as an empty message; a bare header does not, nor does a text without a NUL.
    return bytes.size() > header && bytes.find('\0', header) == bytes.size() - 1;
}

// Makes bytes readable in failure messages. The backslash is doubled so that a literal one cannot
// be taken for the start of an escape.
std::string escaped(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            // An escape is four characters and a NUL, so 8 bytes are enough.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else out.push_back(static_cast<char>(c));
    }
    return out;
}

std::uint8_t* test_message_buffer() {
    // Created on the first call and shared by all later ones, so its contents carry over from one
    // test to the next within a process.
    static std::vector<std::uint8_t> buffer(kesp::MESSAGE_BUFFER_SIZE + 1);
    return buffer.data();
}

} // namespace kesp_test
