// Returned and warning messages: the message in hand turned into a message from this
// system back to its sender (or the sender's sysop), and the MSGID serials of the
// messages this system makes.
#include "msg/returns.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/akas.hpp"
#include "msg/display.hpp"
#include "msg/message.hpp"
#include "msg/names.hpp"
#include "nodelist/editions.hpp"
#include "msg/node_lookup.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"
#include "output/version.hpp"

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

// The last serial issued, as this process knows it.
bool serial_known = false;
std::uint32_t last_serial = 0;
// The state file could not be written, and that has been shown.
bool serial_file_reported = false;

// Serials are compared on their circle: one is after another when it lies less than
// half the 32-bit range ahead of it, so the order survives the wrap of seconds << 4.
bool after(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

std::optional<std::uint32_t> saved_serial(const std::string& path) {
    HostFile file;
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return std::nullopt;
    char text[16] = {};
    long got = file_read(file, text, sizeof text - 1);
    if (got < 8) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if (got > 8 && text[8] != '\n') return std::nullopt;
    return value;
}

// The state file, written beside under a temporary name and renamed over the old one,
// so that it is always either the old or the new serial. The temporary file is ours:
// whatever an interrupted run (or another account) left at its name goes first, and
// it is created afresh. On failure `why` gets the host path and the reason.
bool save_serial(std::uint32_t serial, std::string& why) {
    const std::string path = index_file_path(SERIAL_FILE);
    const std::string temp = index_file_path(SERIAL_TEMP);
    char text[16];
    std::snprintf(text, sizeof text, "%08lx\n", static_cast<unsigned long>(serial));
    HostFile file;
    file_remove(temp);
    if (!file_open(file, temp, OPEN_CREATE_NEW, SHARE_DENY_WRITE)) {
        why = open_failure_text();
        return false;
    }
    errno = 0;
    bool written = file_write(file, text, 9);
    file_close(file);
    if (written && file_rename(temp, path)) return true;
    why = system_failure_text(written ? path : temp);
    file_remove(temp);
    return false;
}

} // namespace

void reset_serials() {
    serial_known = false;
    last_serial = 0;
    serial_file_reported = false;
}

std::uint32_t new_serial() {
    auto seconds = static_cast<std::uint32_t>(clock_seconds());
    std::uint32_t serial = static_cast<std::uint32_t>(seconds << 4) | (clock_millis() & 0x0F);
    const bool saved = settings.index_path.has_value();
    if (!serial_known && saved) {
        if (std::optional<std::uint32_t> last = saved_serial(index_file_path(SERIAL_FILE))) {
            last_serial = *last;
            serial_known = true;
        }
    }
    if (serial_known && !after(serial, last_serial)) serial = last_serial + 1;
    last_serial = serial;
    serial_known = true;
    // A state file that cannot be written is reported once; the serials of this run
    // still grow, and the clock carries the next run past them.
    std::string why;
    if (saved && !save_serial(serial, why) && !serial_file_reported) {
        serial_file_reported = true;
        const std::string path = index_file_path(SERIAL_FILE);
        show_error("new_serial: can't write: %s (%s)", path.c_str(), why.c_str());
        log_line_now('!', "new_serial: can't write: %s (%s)", path.c_str(), why.c_str());
    }
    return serial;
}

void make_return(Message& m) {
    // From the aka that serves the origin, through the zone gate when the origin
    // lies in another zone and the gate is listed.
    m.dest_aka = m.via_entry = choose_aka(m.orig);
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
    m.flags_value = (m.entry.status & MF_READ_ONLY) ? "LOK" : "";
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

void address_to_sysop(Message& m) {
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

} // namespace kesp
