// Returned and warning messages: the message under processing turned into a message
// from this system back to its sender (or the sender's sysop), the new files warnings
// are written into, the variables of the warning texts, and the DOMAIN line added when
// a message crosses from one nodelist domain into another.
#include "msg/returns.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "config/settings.hpp"
#include "driver/output.hpp"
#include "driver/version.hpp"
#include "host/files.hpp"
#include "host/system.hpp"
#include "msg/akas.hpp"
#include "msg/display.hpp"
#include "msg/lookups.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/scan.hpp"
#include "nodelist/lookup.hpp"

namespace kesp {

namespace {

// Attribute bits a returned message keeps: Crash, FileAttached, InTransit, KillSent,
// ReturnReceiptRequest and AuditRequest go.
constexpr std::uint16_t RETURN_KEEP_MASK = 0xAF4D;

std::string version_text() {
    char text[32];
    std::snprintf(text, sizeof text, "Kesp %d.%02d%s%s", VERSION_MAJOR, VERSION_MINOR, "",
                  VERSION_SUFFIX);
    return text;
}

} // namespace

std::uint32_t new_serial() {
    auto seconds = static_cast<std::uint32_t>(clock_seconds());
    return static_cast<std::uint32_t>(seconds << 4) | (clock_millis() & 0x0F);
}

void make_return(MsgEntry& entry) {
    Message& m = message;
    // From the aka that serves the origin, through the zone gate when the origin
    // lies in another zone and the gate is listed.
    m.dest_aka = choose_aka(m.orig);
    const NetAddress aka = aka_at(m.dest_aka);
    NetAddress looked_at{m.orig.zone, m.orig.net, m.orig.node, 0};
    m.header.dest_net = m.orig.net;
    m.header.dest_node = m.orig.node;
    if (aka.zone != m.orig.zone) {
        m.intl = IntlAddresses{m.orig.zone, m.orig.net, m.orig.node, aka.zone, aka.net, aka.node};
        NetAddress gate{aka.zone, aka.zone, m.orig.zone, 0};
        if (find_node(gate)) {
            m.header.dest_net = gate.net;
            m.header.dest_node = gate.node;
            looked_at = gate;
        }
    } else {
        m.intl = IntlAddresses{};
    }
    // Nobody to deliver it to: it waits here.
    if (!in_allow_list(looked_at) && !find_node(looked_at))
        m.header.attribute |= ATTR_ORPHAN | ATTR_HOLD;
    // The kludges of a message from this system.
    m.reply_address = m.msgid_address;
    m.reply_serial = m.msgid_serial;
    m.msgid_address = format_address(aka);
    m.tail_line_1 = "\r\x01Message returned by " + m.msgid_address;
    m.msgid_serial = new_serial();
    m.flags_value = (entry.status & MF_READ_ONLY) ? "LOK" : "";
    m.pid = version_text();
    // The header.
    set_field(m.header.to_user, field_text(m.header.from_user));
    set_field(m.header.from_user, settings.sysop_name ? *settings.sysop_name : "Kesp");
    m.header.orig_net = aka.net;
    m.header.orig_node = aka.node;
    m.topt = static_cast<std::int16_t>(m.orig.point);
    m.fmpt = static_cast<std::int16_t>(aka.point);
    m.header.attribute &= RETURN_KEEP_MASK;
    if (settings.kill) m.header.attribute |= ATTR_KILL_SENT;
    m.header.attribute |= ATTR_LOCAL;
    // The quoted kludges and Via lines become visible text.
    for (const TextPiece& piece : m.pieces) {
        for (std::uint32_t i = 0; i < piece.length; ++i) {
            std::uint8_t& byte = m.text[piece.position + i];
            if (byte == 0x01) byte = '@';
        }
    }
    // A forced INTL from the header as addressed above, so after its net and node.
    if (m.intl.dest_zone == 0 && settings.forceintl) {
        m.intl = IntlAddresses{aka.zone, m.header.dest_net, m.header.dest_node,
                               aka.zone, m.header.orig_net, m.header.orig_node};
    }
}

void address_to_sysop() {
    Message& m = message;
    const NodeRecord* record = find_node(m.orig);
    if (!record) return;
    if (std::optional<std::string> name = node_sysop_name(*record))
        set_field(m.header.to_user, *name);
    if (m.topt == 0) return;
    if (is_own_node(m.orig)) {
        NetAddress own_point{0xFFFF, 0, static_cast<std::uint16_t>(m.topt), 0};
        if (const NodeRecord* point = find_node(own_point)) {
            if (std::optional<std::string> name = node_sysop_name(*point))
                set_field(m.header.to_user, *name);
        }
    } else {
        // A point of another system: the warning goes to its boss's sysop.
        m.topt = 0;
    }
}

bool new_warning_file() {
    Message& m = message;
    if (m.handle.is_open()) file_close(m.handle);
    const std::string folder = settings.netmail_path ? *settings.netmail_path : "";
    const std::uint32_t first = next_netmail_number;
    std::string path = create_message_file(folder, next_netmail_number, m.handle);
    if (!path.empty()) {
        m.path = path;
        return true;
    }
    // The number tried last is the one just behind next_netmail_number.
    const std::uint32_t failed = next_netmail_number > first ? next_netmail_number - 1 : first;
    report_not_created("new_warning_file", message_path(folder, failed));
    return false;
}

std::string substitute_vars(const std::string& line) {
    struct Variable {
        const char* name;
        const std::string* value;
    };
    const Variable variables[] = {
        {"$MYADDR", &msg_texts.my_addr},   {"$TOADDR", &msg_texts.to_addr},
        {"$FMADDR", &msg_texts.from_addr}, {"$TOUSER", &msg_texts.to_user},
        {"$FMUSER", &msg_texts.from_user}, {"$DIAG", &msg_texts.diag},
    };
    std::string text = line;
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

void domain_gate() {
    Message& m = message;
    if (!m.domain_line.empty()) return;
    std::optional<std::string> from_domain = node_domain(m.orig);
    std::optional<std::string> to_domain = node_domain(m.dest);
    if (!from_domain || !to_domain || *from_domain == *to_domain) return;
    m.domain_line = domain_line_text(m.dest, *to_domain, m.orig, *from_domain);
    const NetAddress& aka = aka_at(m.dest_aka);
    m.intl.orig_zone = aka.zone;
    m.intl.orig_net = aka.net;
    m.intl.orig_node = aka.node;
    m.header.orig_net = aka.net;
    m.header.orig_node = aka.node;
    m.tail_line_1 = "\r\x01" "Domain gated at " + msg_texts.my_addr;
}

} // namespace kesp
