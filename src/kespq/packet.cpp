// kespq --packet FILE...: a mail packet's header, its messages and its damage (the
// layouts are in packet.hpp).
//
// The reader walks the file once from its start. A field whose end can be found (a
// NUL within the field's limit, a fixed size within the file) is taken; where the next
// field cannot be placed, the reading stops with one damage entry, so the report shows
// everything before the damage and says plainly what the damage is and where.
#include "kespq/packet.hpp"

#include <algorithm>
#include <cstdio>

#include "host/bytes.hpp"
#include "host/files.hpp"
#include "kespq/dump.hpp"
#include "kespq/kespq.hpp"
#include "kespq/text.hpp"

namespace kesp {
namespace {

// A packet is handled in two steps: read_packet turns the bytes in memory into a PacketReading,
// and packet_report turns that reading into text, without going back to the bytes. kespq_packets
// joins the two for each file and sums up the exit code. Within the reading, read_header settles
// the form of the header first, then MessageWalk moves one offset forward through the messages,
// adding both messages and damage to the same PacketReading. Each damage entry carries the number
// of messages stored so far, which is how the report later puts it in its place among them.
constexpr std::uint16_t PACKET_TYPE_WORD = 2;
constexpr std::uint16_t MESSAGE_TYPE_WORD = 2;
constexpr std::uint16_t SUBVERSION_2_2 = 2;
constexpr std::uint16_t CAPABILITY_2PLUS = 0x0001;
constexpr std::size_t PASSWORD_SIZE = 8;
constexpr std::size_t DOMAIN_SIZE = 8;
// The text lines shown of each message; the rest are counted.
constexpr std::size_t FIRST_LINES = 5;

// The bytes of a NUL-padded field up to its first NUL.
std::string padded_text(const std::uint8_t* p, std::size_t size) {
    // A field filled to its last byte has no NUL, so the size bounds the scan: a password of 8
    // letters comes back as all 8, and the scan does not run on into the zone word behind it.
    std::size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The shift works on a promoted int, so the cast is needed to drop the bits above 16: 0x1234 gives
// 0x12 | 0x123400, cut to 0x3412.
std::uint16_t swap_bytes(std::uint16_t word) { return static_cast<std::uint16_t>((word >> 8) | (word << 8)); }

// Reads fixed offsets up to 57 without a length check, so the caller must have made sure of
// PACKET_HEADER_SIZE bytes. The words shared by the forms are taken first; what depends on the
// form is filled in, replaced or cleared afterwards.
PacketHeader read_header(const std::uint8_t* h) {
    PacketHeader header;
    header.orig.node = get_u16(h);
    header.dest.node = get_u16(h + 2);
    header.orig.net = get_u16(h + 20);
    header.dest.net = get_u16(h + 22);
    header.orig.zone = get_u16(h + 34);
    header.dest.zone = get_u16(h + 36);
    header.product_code = h[24];
    header.revision_major = h[25];
    header.password = padded_text(h + 26, PASSWORD_SIZE);
    std::copy(h + 54, h + 58, header.product_data.begin());

    // This test has to come before the date words are read: in type 2.2 the words at 4 and 6 are
    // points, and would otherwise be taken for a year and a month.
    if (get_u16(h + 16) == SUBVERSION_2_2) {
        header.type = PACKET_2_2;
        header.orig.point = get_u16(h + 4);
        header.dest.point = get_u16(h + 6);
        header.orig_domain = padded_text(h + 38, DOMAIN_SIZE);
        header.dest_domain = padded_text(h + 46, DOMAIN_SIZE);
        return header;
    }
    header.year = get_u16(h + 4);
    header.month = get_u16(h + 6);
    header.day = get_u16(h + 8);
    header.hour = get_u16(h + 10);
    header.minute = get_u16(h + 12);
    header.second = get_u16(h + 14);
    header.baud = get_u16(h + 16);
    header.capability = get_u16(h + 44);
    header.capability_copy = get_u16(h + 40);
    // Both conditions must hold. With bytes 01 00 at offset 44 and 00 01 at 40, the words read as
    // 0x0001 and 0x0100; swapping the second gives 0x0001, they agree and bit 0 is set, so it is
    // 2+. The two words stay in the header even when the test fails, because type_text explains
    // the result from them.
    if (header.capability != swap_bytes(header.capability_copy) || !(header.capability & CAPABILITY_2PLUS)) {
        header.type = PACKET_2;
        // Bytes 54 to 57 were copied before the form was known; in type 2 they are fill, so they
        // are cleared again.
        header.product_data = {};
        return header;
    }
    header.type = PACKET_2PLUS;
    // The low byte was stored above from offset 24: 0x34 there and 0x12 at offset 42 make 0x1234.
    header.product_code = static_cast<std::uint16_t>(header.product_code | (h[42] << 8));
    header.revision_minor = h[43];
    // A zero here means not given, so the zone already read from offset 34 stays. The destination
    // is treated the same way with offset 36.
    if (get_u16(h + 46) != 0) header.orig.zone = get_u16(h + 46);
    if (get_u16(h + 48) != 0) header.dest.zone = get_u16(h + 48);
    header.orig.point = get_u16(h + 50);
    header.dest.point = get_u16(h + 52);
    // Needs the point read just above. With 0xFFFF and no point the net is left as it stands and
    // aux_net stays false, so the report shows 65535.
    if (header.orig.net == 0xFFFF && header.orig.point != 0) {
        header.orig.net = get_u16(h + 38);
        header.aux_net = true;
    }
    return header;
}

// Reads the packed messages from `at` on; the walk through the file.
struct MessageWalk {
    const std::uint8_t* data;
    std::size_t size;
    // The caller's reading, filled in place; the data pointer above is likewise only borrowed and
    // must outlive the walk.
    PacketReading& reading;

    // The count is taken at the moment of the call. Damage in a message's fixed part that cuts it
    // short is noted before that message is stored and so counts only the earlier ones; damage in
    // its later fields counts the message itself.
    void damaged(std::size_t offset, const std::string& text) {
        reading.damage.push_back(PacketDamage{offset, text, reading.messages.size()});
    }

    // A NUL-terminated field of at most `limit` bytes (its NUL included) at `at`;
    // nullopt, with the damage, when it has no NUL there.
    std::optional<std::string> field(std::size_t& at, std::size_t limit, unsigned number, const char* what) {
        // `at` must not exceed `size`, or the subtraction would wrap around. The walk keeps to
        // this, since each step moves `at` only past bytes it has checked.
        const std::size_t room = std::min(limit, size - at);
        for (std::size_t n = 0; n < room; ++n) {
            if (data[at + n] == 0) {
                std::string value(reinterpret_cast<const char*>(data + at), n);
                // Steps past the NUL too, so the next field starts here. On failure `at` is left
                // alone, and the damage names the start of the field.
                at += n + 1;
                return value;
            }
        }
        char text[160];
        // Less room than the limit means the file ended first. With a limit of 36 and 20 bytes
        // left, the field runs to the end of the file; with 36 or more left, it is the field that
        // is too long.
        if (room < limit)
            std::snprintf(text, sizeof text, "message %u's %s runs to the end of the file without its NUL", number,
                          what);
        else
            std::snprintf(text, sizeof text, "message %u's %s has no NUL within its %zu bytes", number, what, limit);
        damaged(at, text);
        return std::nullopt;
    }

    // One message at `at`, whose type word has been checked; false when the walk
    // cannot go on after it.
    bool message(std::size_t& at) {
        const unsigned number = static_cast<unsigned>(reading.messages.size() + 1);
        char text[160];
        // Checked before anything is stored, so a message cut off here appears only as damage, not
        // as an entry in the list.
        if (size - at < PACKED_MESSAGE_FIXED_SIZE) {
            std::snprintf(text, sizeof text, "the file ends within message %u's header (%zu of its %zu bytes)", number,
                          size - at, PACKED_MESSAGE_FIXED_SIZE);
            damaged(at, text);
            return false;
        }
        const std::uint8_t* p = data + at;
        PacketMessage m;
        m.offset = at;
        m.orig_node = get_u16(p + 2);
        m.dest_node = get_u16(p + 4);
        m.orig_net = get_u16(p + 6);
        m.dest_net = get_u16(p + 8);
        m.attribute = get_u16(p + 10);
        m.cost = get_u16(p + 12);
        m.date = padded_text(p + 14, PACKED_DATE_SIZE);
        // Stored before its names, subject and text are read, so that a message broken off later
        // is still reported with what it has. The reference below stays valid because nothing else
        // is pushed to the vector while this message is read.
        reading.messages.push_back(m);
        PacketMessage& stored = reading.messages.back();
        // A full 20 characters means that no NUL was found. This is noted as damage but does not
        // stop the walk: the field has a fixed size, so the place of the next one is still known.
        if (stored.date.size() == PACKED_DATE_SIZE) {
            std::snprintf(text, sizeof text, "message %u's date field has no NUL within its %zu bytes", number,
                          PACKED_DATE_SIZE);
            damaged(at + 14, text);
        }
        at += PACKED_MESSAGE_FIXED_SIZE;
        // The order is that of the file, the receiver before the sender. The first field that
        // fails ends the message, and those after it stay nullopt, which the report takes as not
        // read.
        if (!(stored.to_user = field(at, PACKED_TO_MAX, number, "to name"))) return false;
        if (!(stored.from_user = field(at, PACKED_FROM_MAX, number, "from name"))) return false;
        if (!(stored.subject = field(at, PACKED_SUBJECT_MAX, number, "subject"))) return false;
        const std::size_t text_at = at;
        std::size_t end = at;
        while (end < size && data[end] != 0) ++end;
        // Kept before the check for the missing NUL, so the report can still show the text of a
        // message cut off by the end of the file. The text has no size limit, unlike the three
        // fields before it.
        stored.text = std::string(reinterpret_cast<const char*>(data + text_at), end - text_at);
        if (end == size) {
            std::snprintf(text, sizeof text, "message %u's text runs to the end of the file without its NUL", number);
            damaged(text_at, text);
            return false;
        }
        at = end + 1;
        return true;
    }

    // Each turn starts at a type word and ends the walk or takes a whole message, at least 38
    // bytes: 34 fixed and four NULs. So the loop comes to an end. The cases of no byte and one
    // byte left must precede the read of the two-byte word.
    void walk(std::size_t at) {
        for (;;) {
            char text[160];
            if (at == size) {
                damaged(at, "the file ends without the end-of-packet word (0x0000)");
                return;
            }
            if (size - at == 1) {
                damaged(at, "the file ends within a message type word (one byte of two): no end-of-packet word");
                return;
            }
            const std::uint16_t type = get_u16(data + at);
            if (type == 0) {
                // Set even if bytes follow, so a packet can have an end offset and damage at once.
                // With the word at 58 in a file of 70 bytes, 10 bytes are left over and the damage
                // is placed at 60.
                reading.end_offset = at;
                if (size - at > 2) {
                    std::snprintf(text, sizeof text, "%zu bytes after the end-of-packet word", size - at - 2);
                    damaged(at + 2, text);
                }
                return;
            }
            // A message holds no length, so without a known type there is no way to find where the
            // next one starts.
            if (type != MESSAGE_TYPE_WORD) {
                std::snprintf(text, sizeof text,
                              "message type word 0x%04X, not 2: nothing from here on can be read as messages", type);
                damaged(at, text);
                return;
            }
            if (!message(at)) return;
        }
    }
};

} // namespace

// The size is checked before the type word at offset 18 is read, and both before the header is
// set; on either failure the header stays empty and no message is read. The smallest packet
// without damage is 60 bytes: the header and the end word at offset 58.
PacketReading read_packet(const std::uint8_t* data, std::size_t size) {
    PacketReading reading;
    reading.size = size;
    char text[160];
    if (size < PACKET_HEADER_SIZE) {
        std::snprintf(text, sizeof text, "the file ends within the packet header (%zu of its %zu bytes)", size,
                      PACKET_HEADER_SIZE);
        reading.damage.push_back(PacketDamage{size, text, 0});
        return reading;
    }
    const std::uint16_t type = get_u16(data + 18);
    if (type != PACKET_TYPE_WORD) {
        std::snprintf(text, sizeof text, "packet type word 0x%04X, not 2: not a packet of type 2, 2+ or 2.2", type);
        reading.damage.push_back(PacketDamage{18, text, 0});
        return reading;
    }
    reading.header = read_header(data);
    MessageWalk{data, size, reading}.walk(PACKET_HEADER_SIZE);
    return reading;
}

namespace {

void add_field(std::string& out, const char* label, const std::string& value) {
    char head[32];
    // The label is padded to 12 columns, so values line up at the same column; an empty label
    // gives a continuation line, as used for further kludges.
    std::snprintf(head, sizeof head, "  %-12s ", label);
    out += head + value + "\n";
}

// A zero zone or point is left out of the address itself: 2:5020/1042.3 with all parts, 5020/1042
// (no zone) with neither zone nor point.
std::string address_text(const NetAddress& a, const std::string& domain) {
    std::string text = a.zone ? std::to_string(a.zone) + ":" : "";
    text += std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point) text += "." + std::to_string(a.point);
    if (!domain.empty()) text += "@" + visible_line(domain);
    if (!a.zone) text += " (no zone)";
    return text;
}

std::string type_text(const PacketHeader& h) {
    char text[128];
    switch (h.type) {
    case PACKET_2_2: return "2.2 (subversion word 2 at offset 16)";
    case PACKET_2PLUS:
        std::snprintf(text, sizeof text, "2+ (capability word 0x%04X, and its byte-swapped copy at offset 40 agrees)",
                      h.capability);
        return text;
    case PACKET_2: break;
    }
    // Two zero words also agree with each other, so zero is ruled out first. 0x0002 with the copy
    // 0x0200 gets this text: the pair is valid, but bit 0 is missing.
    if (h.capability != 0 && h.capability == swap_bytes(h.capability_copy)) {
        std::snprintf(text, sizeof text, "2 (capability word 0x%04X, without the 2+ bit)", h.capability);
        return text;
    }
    return "2 (no 2.2 subversion word, no valid 2+ capability word)";
}

std::string date_text(const PacketHeader& h) {
    char text[128];
    // The month is stored from 0, so year 2024, month 0, day 5 prints as 2024-01-05. Values out of
    // range are shown raw, so that a header of zeros, with its day 0, reads as not a date.
    if (h.month <= 11 && h.day >= 1 && h.day <= 31 && h.hour <= 23 && h.minute <= 59 && h.second <= 59)
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", h.year, h.month + 1u, h.day, h.hour,
                      h.minute, h.second);
    else
        std::snprintf(text, sizeof text, "year %u, month %u (0 is January), day %u, %u:%u:%u: not a date", h.year,
                      h.month, h.day, h.hour, h.minute, h.second);
    return text;
}

// The length counts the bytes as stored, before visible_line makes them printable, and is at most
// 8 because of how the field was read.
std::string password_text(const std::string& password, bool show) {
    if (password.empty()) return "none";
    std::string text = "set, " + std::to_string(password.size()) + " character" + (password.size() == 1 ? "" : "s");
    if (show) return text + ": \"" + visible_line(password) + "\"";
    return text + " (--show-password shows it)";
}

void add_header(std::string& out, const PacketHeader& h, bool show_password) {
    char text[128];
    add_field(out, "type", type_text(h));
    std::string from = address_text(h.orig, h.orig_domain);
    if (h.aux_net) from += " (a point: origNet 0xFFFF, the net from auxNet)";
    add_field(out, "from", from);
    add_field(out, "to", address_text(h.dest, h.dest_domain));
    if (h.type != PACKET_2_2) {
        add_field(out, "date", date_text(h));
        add_field(out, "baud", std::to_string(h.baud));
    }
    // The same two numbers mean different things by form: type 2 has a serial number where the
    // others have a revision, and only 2+ has a 16-bit product code and a minor revision.
    if (h.type == PACKET_2)
        std::snprintf(text, sizeof text, "0x%02X, serial number %u", h.product_code, h.revision_major);
    else if (h.type == PACKET_2PLUS)
        std::snprintf(text, sizeof text, "0x%04X, revision %u.%u", h.product_code, h.revision_major, h.revision_minor);
    else
        std::snprintf(text, sizeof text, "0x%02X, revision %u", h.product_code, h.revision_major);
    add_field(out, "product", text);
    add_field(out, "password", password_text(h.password, show_password));
    if (h.type != PACKET_2) {
        const std::array<std::uint8_t, 4>& d = h.product_data;
        std::snprintf(text, sizeof text, "%02X %02X %02X %02X", d[0], d[1], d[2], d[3]);
        add_field(out, "product data", text);
    }
}

// The text's lines, ended by CR (an LF right after it belongs to the line end) or by
// a lone LF; a last line without its end counts when it holds anything.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        // Skips the LF of a CR LF pair, which would otherwise end a second, empty line. "a\r\nb"
        // gives a and b, while "a\n\rb" gives a, an empty line and b.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string net_node(std::uint16_t net, std::uint16_t node) { return std::to_string(net) + "/" + std::to_string(node); }

std::string name_and_address(const std::optional<std::string>& name, std::uint16_t net, std::uint16_t node) {
    // A name that could not be read is left out, and the address stands alone; a name that was
    // read but is empty still leaves its comma.
    return (name ? visible_line(*name) + ", " : std::string()) + net_node(net, node);
}

void add_message(std::string& out, unsigned number, const PacketMessage& m) {
    out += "Message " + std::to_string(number) + " at offset " + std::to_string(m.offset) + "\n";
    add_field(out, "from", name_and_address(m.from_user, m.orig_net, m.orig_node));
    add_field(out, "to", name_and_address(m.to_user, m.dest_net, m.dest_node));
    if (m.subject) add_field(out, "subject", visible_line(*m.subject));
    add_field(out, "date", visible_line(m.date));
    add_field(out, "attribute", attribute_text(m.attribute));
    add_field(out, "cost", std::to_string(m.cost));
    // Empty only when the walk stopped before the text. A text that was read but is empty goes on
    // and is reported as 0 lines.
    if (!m.text) return;
    std::vector<std::string> kludges, lines;
    // Kludges are sorted out wherever they stand in the text, and both lists keep their order. The
    // test for an empty line comes before the look at its first character.
    for (std::string& line : text_lines(*m.text)) (!line.empty() && line[0] == '\x01' ? kludges : lines).push_back(line);
    if (kludges.empty()) add_field(out, "kludges", "none");
    for (std::size_t k = 0; k < kludges.size(); ++k)
        add_field(out, k == 0 ? "kludges" : "", visible_line(kludges[k]));
    // The lines leave out the kludges, while the bytes cover the whole text with its line ends but
    // not the closing NUL. A text of SOH, "PID x", CR, "Hello", CR, "Bye", CR is 2 lines, 17
    // bytes.
    add_field(out, "text", std::to_string(lines.size()) + (lines.size() == 1 ? " line, " : " lines, ") +
                               std::to_string(m.text->size()) + " bytes with the kludges" +
                               (lines.size() > FIRST_LINES ? "; the first " + std::to_string(FIRST_LINES) + ":" : ""));
    for (std::size_t i = 0; i < lines.size() && i < FIRST_LINES; ++i) out += "    " + visible_line(lines[i]) + "\n";
    if (lines.size() > FIRST_LINES) out += "    (" + std::to_string(lines.size() - FIRST_LINES) + " more lines)\n";
}

// The damage found before message `after_messages` + 1, from `next` on (the reading
// notes damage in file order); `next` moves past it.
void add_damage(std::string& out, const PacketReading& reading, std::size_t after_messages, std::size_t& next) {
    // Relies on after_messages not falling along the list, which holds because messages are only
    // added during the walk. Damage in message 2's subject carries 2 and prints below what was
    // read of message 2.
    for (; next < reading.damage.size() && reading.damage[next].after_messages <= after_messages; ++next)
        out += "DAMAGED at offset " + std::to_string(reading.damage[next].offset) + ": " + reading.damage[next].text +
               "\n";
}

std::string count_text(std::size_t n, const char* one, const char* more) {
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// The whole file, read with others kept from writing it meanwhile; false (said on
// standard output) when it cannot be read.
bool read_file_bytes(const std::string& file, std::string& bytes) {
    HostFile handle;
    if (!file_open(handle, file, OPEN_READ, SHARE_DENY_WRITE)) {
        std::printf("%s: can't read (%s)\n\n", file.c_str(), open_failure_text().c_str());
        return false;
    }
    const std::int64_t size = file_size(handle);
    // A negative size is taken as 0, since the cast would turn it into a huge length.
    bytes.assign(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    const long got = file_read(handle, bytes.data(), bytes.size());
    if (got < 0) {
        const std::string reason = system_failure_text(file);
        std::printf("%s: can't read (%s)\n\n", file.c_str(), reason.c_str());
        return false;
    }
    file_close(handle);
    // Cut to what was really read, so that the zero bytes put in beforehand are not taken for
    // packet content when the read comes up short.
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

} // namespace

std::string packet_report(const std::string& name, const PacketReading& reading, bool show_password) {
    std::string out = "Packet " + name + " (" + count_text(reading.size, "byte", "bytes") + ")\n";
    if (reading.header) add_header(out, *reading.header, show_password);
    std::size_t next_damage = 0;
    // Damage counted at 0 belongs to the header or the first message's start, so it is printed
    // before any message.
    add_damage(out, reading, 0, next_damage);
    for (std::size_t i = 0; i < reading.messages.size(); ++i) {
        add_message(out, static_cast<unsigned>(i + 1), reading.messages[i]);
        add_damage(out, reading, i + 1, next_damage);
    }
    const std::string messages = count_text(reading.messages.size(), "message", "messages");
    // Without damage the end offset is sure to be set, as the walk's one way out that adds no
    // damage is the end-of-packet word; a new way out of the reading must keep this. In the other
    // branch the count includes a message read only in part.
    if (reading.damage.empty())
        out += messages + ", the end-of-packet word at offset " + std::to_string(*reading.end_offset) +
               ": the packet is sound\n";
    else
        out += messages + " read: the packet is DAMAGED (" + count_text(reading.damage.size(), "problem", "problems") +
               ")\n";
    return out;
}

// A file that fails does not stop the rest, and the code is not set back to KESPQ_OK by a later
// good one. With no files it stays KESPQ_OK.
int kespq_packets(const std::vector<std::string>& files, bool show_password) {
    int code = KESPQ_OK;
    for (const std::string& file : files) {
        std::string bytes;
        if (!read_file_bytes(file, bytes)) {
            code = KESPQ_NOT_ALL;
            continue;
        }
        const PacketReading reading = read_packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::printf("%s\n", packet_report(file, reading, show_password).c_str());
        if (!reading.damage.empty()) code = KESPQ_NOT_ALL;
    }
    return code;
}

} // namespace kesp
