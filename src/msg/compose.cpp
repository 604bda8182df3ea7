// The canonical layout of a message written by this program (msg/message.hpp).
#include "msg/compose.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/addrwords.hpp"
#include "msg/akas.hpp"
#include "msg/node_lookup.hpp"
#include "msg/via.hpp"
#include "time/ctime.hpp"
#include "time/format.hpp"

namespace kesp {

namespace {

int as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

// The serial is always eight lower-case hex digits, padded with zeros: 0x1A2B is written as "
// 00001a2b" and a CR.
void append_serial(std::string& out, const char* keyword, const std::string& token,
                   std::uint32_t serial) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08lx\r", static_cast<unsigned long>(serial));
    out += keyword;
    out += token;
    out += hex;
}

// The held values are written back in a fixed order, whatever order they were read in. The domain
// line goes out as it is because it already carries its own SOH and CR; the others get theirs
// here.
void append_kludges(std::string& out, const Message& m) {
    out += m.domain_line;
    char line[128];
    if (m.intl.dest_zone != 0) {
        std::snprintf(line, sizeof line, "\x01INTL %d:%d/%d %d:%d/%d\r", as_signed(m.intl.dest_zone),
                      as_signed(m.intl.dest_net), as_signed(m.intl.dest_node),
                      as_signed(m.intl.orig_zone), as_signed(m.intl.orig_net),
                      as_signed(m.intl.orig_node));
        out += line;
    }
    // -1 means no point is held and 0 means the node itself, so neither gets a line. The same goes
    // for FMPT below.
    if (m.topt != -1 && m.topt != 0) {
        std::snprintf(line, sizeof line, "\x01TOPT %d\r", m.topt);
        out += line;
    }
    if (m.fmpt != -1 && m.fmpt != 0) {
        // The literal is split because F is a hex digit: in one piece, "\x01F" would be read as
        // the single character 0x1F. FLAGS and "Domain gated" are split for the same reason.
        std::snprintf(line, sizeof line, "\x01" "FMPT %d\r", m.fmpt);
        out += line;
    }
    if (!m.msgid_address.empty()) append_serial(out, "\x01MSGID: ", m.msgid_address, m.msgid_serial);
    if (!m.reply_address.empty()) append_serial(out, "\x01REPLY: ", m.reply_address, m.reply_serial);
    if (!m.pid.empty()) out += "\x01PID: " + m.pid + "\r";
    if (!m.flags_value.empty()) out += "\x01" "FLAGS " + m.flags_value + "\r";
}

// The lines of a paragraph are joined by a blank and a soft CR; an empty line, a line
// that ends in a CR of its own, or the end of the text closes it with a hard CR.
void append_warning(std::string& out, const WarningText& warning, const MsgTexts& texts) {
    for (std::size_t i = 0; i < warning.size(); ++i) {
        if (warning[i].empty()) {
            out += '\r';
            continue;
        }
        std::string line = substitute_vars(texts, warning[i]);
        out += line;
        // A "|" at the end of a configured line has become a CR by now, so the line is closed
        // already and gets no second one.
        if (!line.empty() && line.back() == '\r') continue;
        // The lines "a", "b", "", "c" come out as "a", blank, soft CR, "b", CR, CR, "c", CR: the
        // first two flow together and the empty line leaves a gap.
        bool next_has_text = i + 1 < warning.size() && !warning[i + 1].empty();
        out += next_has_text ? " \x8D" : "\r";
    }
}

// ", Jun  1 1991 at 12:00" with the zone the way the clock is kept.
std::string date_line() {
    Seconds now = clock_seconds();
    char line[128];
    // With neither variable set the date goes out without a zone mark. Otherwise localtz picks
    // local time with its offset, and the last form is marked UTC.
    if (!env_value("TZ") && !env_value("KESPTZ"))
        format_time(line, sizeof line, ", %b %e %Y at %H:%M\r", utc_fields(now));
    else if (settings.localtz)
        format_time(line, sizeof line, ", %b %e %Y at %H:%M %z\r", local_fields(now));
    else
        format_time(line, sizeof line, ", %b %e %Y at %H:%M UTC\r", utc_fields(now));
    return line;
}

} // namespace

std::string substitute_vars(const MsgTexts& texts, const std::string& line) {
    struct Variable {
        const char* name;
        const std::string* value;
    };
    const Variable variables[] = {
        {"$MYADDR", &texts.my_addr},   {"$TOADDR", &texts.to_addr},
        {"$FMADDR", &texts.from_addr}, {"$TOUSER", &texts.to_user},
        {"$FMUSER", &texts.from_user}, {"$DIAG", &texts.diag},
    };
    std::string text = line;
    // The bars are turned before the values go in, so a "|" inside a user name or address stays as
    // it is.
    for (char& c : text) {
        if (c == '|') c = '\r';
    }
    for (const Variable& variable : variables) {
        std::size_t at = text.find(variable.name);
        if (at == std::string::npos) continue;
        text.replace(at, std::char_traits<char>::length(variable.name), *variable.value);
    }
    return text;
}

void domain_gate(Message& m) {
    // A message that holds a DOMAIN line is left alone, which also keeps a second composing from
    // gating it again.
    if (!m.domain_line.empty()) return;
    std::optional<std::string> from_domain = node_domain(m.orig);
    std::optional<std::string> to_domain = node_domain(m.dest);
    if (!from_domain || !to_domain || *from_domain == *to_domain) return;
    m.domain_line = domain_line_text(m.dest, *to_domain, m.orig, *from_domain);
    const NetAddress& aka = aka_at(m.dest_aka);
    // The DOMAIN line above was built from m.orig, which stays unchanged, so the true sender is
    // still named there while the INTL and the header now show the own aka. Without a destination
    // zone these INTL values are held but append_kludges writes no line.
    m.intl.orig_zone = aka.zone;
    m.intl.orig_net = aka.net;
    m.intl.orig_node = aka.node;
    m.header.orig_net = aka.net;
    m.header.orig_node = aka.node;
    m.tail_line_1 = "\r\x01" "Domain gated at " + m.texts.my_addr;
}

namespace {

// The header and the canonical text up to and with the tail lines.
ComposedMessage compose_to_tail(const Message& m, const WarningText* warning) {
    // The three end marks are offsets into the text taken as it grows, so kludge_end <= body_end
    // <= tail_end. They are right only while nothing is inserted ahead of them; compose_message
    // just appends.
    ComposedMessage out;
    out.header = m.header;
    std::string& text = out.text;
    append_kludges(text, m);
    out.kludge_end = text.size();
    if (warning) append_warning(text, *warning, m.texts);
    // The pieces are positions in m.text, not copies, so that buffer must still hold the message
    // as read when it is composed.
    for (const TextPiece& piece : m.pieces)
        text.append(reinterpret_cast<const char*>(m.text + piece.position), piece.length);
    out.body_end = text.size();
    text += m.tail_line_1;
    text += m.tail_line_2;
    out.tail_end = text.size();
    return out;
}

} // namespace

// The order matters. domain_gate may change the INTL, from which the address words are then made,
// and those words must be in m.header before compose_to_tail copies it. The diag text must be set
// before the warning is expanded. The changes remain in m afterwards.
ComposedMessage compose_message(Message& m, const WarningText* warning, const char* diag) {
    if (settings.domain_map) domain_gate(m);
    if (diag) m.texts.diag = diag;
    update_address_words(m);

    ComposedMessage out = compose_to_tail(m, warning);
    std::string& text = out.text;
    // An index without a Via line falls back to the first one; with an empty list only the date is
    // added. The date line starts with a comma because it continues the Via line.
    if (m.via_entry < via_list.size()) text += via_list[m.via_entry];
    else if (!via_list.empty()) text += via_list.front();
    text += date_line();
    return out;
}

ComposedMessage compose_new_message(const Message& m) { return compose_to_tail(m, nullptr); }

void message_file_bytes(const ComposedMessage& composed, std::string& bytes) {
    // Shrinking to the header size drops the text of the message composed before but keeps the
    // string's room for this one.
    bytes.resize(MSG_HEADER_SIZE);
    header_to_bytes(composed.header, reinterpret_cast<std::uint8_t*>(bytes.data()));
    bytes += composed.text;
    bytes += '\0';
}

std::string bad_mail_copy_bytes(const Message& m) {
    std::string bytes(MSG_HEADER_SIZE, '\0');
    header_to_bytes(m.header_as_read, reinterpret_cast<std::uint8_t*>(bytes.data()));
    bytes.append(reinterpret_cast<const char*>(m.text), m.text_length);
    // The length is given because the last byte is a NUL, at which a plain C string would end.
    bytes.append("\r\n\0", 3);
    return bytes;
}

} // namespace kesp
