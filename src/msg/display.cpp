// What the netmail pass shows and logs about a message: the per-message texts, the
// check window, the Fr/To lines and the three log lines.
#include "msg/display.hpp"

#include <cstdio>
#include <string>

#include "host/screen.hpp"
#include "msg/lastcall.hpp"
#include "msg/node_lookup.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"

namespace kesp {


namespace {

constexpr std::size_t TEXT_LIMIT = 127;

// Longer texts are cut to 127 characters without any mark.
std::string limited(std::string text) {
    if (text.size() > TEXT_LIMIT) text.resize(TEXT_LIMIT);
    return text;
}

// Mail from a mailer's archive transfer ("ARCmail Attach" and the like, any case).
bool from_arcmail(const Message& m) {
    static const char arcmail[] = "arcmail";
    // Only the first seven characters count, and only ASCII letters are folded. A shorter name
    // fails at its NUL, so the loop doesn't read on past it.
    for (std::size_t i = 0; i < 7; ++i) {
        char c = m.header.from_user[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != arcmail[i]) return false;
    }
    return true;
}

} // namespace

std::string plain_address(const NetAddress& address) {
    char text[64];
    if (address.point != 0)
        std::snprintf(text, sizeof text, "%u:%u/%u.%u", address.zone, address.net, address.node,
                      address.point);
    else
        std::snprintf(text, sizeof text, "%u:%u/%u", address.zone, address.net, address.node);
    return text;
}

std::string format_address(const NetAddress& address) {
    std::string result = plain_address(address);
    if (std::optional<std::string> domain = node_domain(address)) result += "@" + *domain;
    return result;
}

// Runs after the addresses are settled, and m.dest_aka must be the index of an existing aka: the
// list is indexed directly here, not through aka_at. It must also come before domain_gate and the
// warning texts, which take their values from m.texts. Starting from an empty MsgTexts clears the
// diag of an earlier composing.
void make_msg_texts(Message& m) {
    MsgTexts& t = m.texts;
    t = MsgTexts{};
    t.my_addr = limited(format_address(settings.akas[m.dest_aka]));
    NetAddress to = m.dest;
    // Mail sent by way of a zone gate shows its final destination: with m.dest 2:2/1 and an INTL
    // to 1:100/5 the text is 1:100/5. The point still comes from m.dest. Mail for an own node
    // keeps m.dest as it is.
    if (m.intl.dest_zone != 0 && !is_own_node(m.dest)) {
        to.zone = m.intl.dest_zone;
        to.net = m.intl.dest_net;
        to.node = m.intl.dest_node;
    }
    t.to_addr = limited(format_address(to));
    t.from_addr = limited(format_address(m.orig));
    // The names are those of the header as read, so a later change to the working header does not
    // reach the warning texts.
    t.to_user = limited(field_text(m.header_as_read.to_user));
    t.from_user = limited(field_text(m.header_as_read.from_user));
}

// A zone gate is addressed as net = own zone and node = destination zone. With an aka in zone 2
// and an INTL to zone 1, a header addressed to 2/1 gives " via 2:2/1"; a header with any other net
// or node gives no note.
std::string via_note(const Message& m) {
    std::uint16_t gate_node = m.intl.dest_zone;
    if (gate_node == 0) return std::string();
    std::uint16_t zone = settings.akas[m.dest_aka].zone;
    if (m.header.dest_net != zone || m.header.dest_node != gate_node) return std::string();
    NetAddress gate{zone, zone, gate_node, 0};
    char text[48];
    std::snprintf(text, sizeof text, " via %u:%u/%u", zone, zone, gate_node);
    std::string note = text;
    if (std::optional<std::string> domain = node_domain(gate)) note += "@" + *domain;
    return note;
}

// The header as read is used because run_checks may take these bits off the working header, and
// the log should still tell what the message came with. When both bits are set, the attach is the
// one named.
std::string attach_note(const Message& m) {
    if (m.header_as_read.attribute & ATTR_FILE_ATTACHED) return " (File Attach)";
    if (m.header_as_read.attribute & ATTR_FILE_REQUEST) return " (File Request)";
    return std::string();
}

int open_check_window() {
    remove_shadow();
    std::optional<NetAddress> called = last_call();
    int rows = screen_rows();
    int cols = screen_cols();
    // On a screen of 25 rows and 80 columns the first four values are 12, 4, 21 and 74.
    const int window = open_window(rows / 2, 4, rows - 4, cols - 6, 1, 0x09, 0x03);
    add_shadow(0x08);
    char title[80];
    // Without a known last call the title names no system; a point is shown only when it is not 0.
    if (!called)
        std::snprintf(title, sizeof title, " Checking Messages ");
    else if (called->point != 0)
        std::snprintf(title, sizeof title, " Checking Messages From: %u:%u/%u.%u ", called->zone,
                      called->net, called->node, called->point);
    else
        std::snprintf(title, sizeof title, " Checking Messages From: %u:%u/%u ", called->zone,
                      called->net, called->node);
    set_title(title, 2, 0x0F);
    return window;
}

void show_message_lines(const Message& m) {
    // Archive mail is passed over only while it has no problem bit, so the status must be final
    // before this is called.
    if (from_arcmail(m) && m.entry.status == 0) return;
    std::string from_user = field_text(m.header.from_user);
    std::string to_user = field_text(m.header.to_user);
    win_printf("\nFr: \eI%s (%s)\eI\nTo: \eI%s (%s%s)\eI\n", from_user.c_str(), m.texts.from_addr.c_str(),
               to_user.c_str(), m.texts.to_addr.c_str(), via_note(m).c_str());
}

void log_message_lines(const Message& m) {
    // Unlike the window, the log leaves out archive mail without problems only when noarclog is
    // set.
    if (from_arcmail(m) && settings.noarclog != 0 && m.entry.status == 0) return;
    std::string from_user = field_text(m.header.from_user);
    std::string to_user = field_text(m.header.to_user);
    std::string subject = field_text(m.header.subject);
    // Only the first of the three lines carries the message number, so they must be logged
    // together to be read as one entry.
    log_line('#', "#%u - Fr: %s (%s)", m.entry.number, from_user.c_str(), m.texts.from_addr.c_str());
    log_line(' ', "To: %s (%s%s)", to_user.c_str(), m.texts.to_addr.c_str(), via_note(m).c_str());
    log_line(' ', "Re: %s%s", subject.c_str(), attach_note(m).c_str());
}

// It prints the working values, not header_as_read. It has to run before domain_gate to show the
// message as it came, since that puts the own aka in as origin and adds a DOMAIN line.
void log_debug_lines(const Message& m) {
    const MsgHeader& h = m.header;
    log_line('~', "Header To: %u/%u, From: %u/%u", h.dest_net, h.dest_node, h.orig_net, h.orig_node);
    const IntlAddresses& i = m.intl;
    if (i.dest_zone != 0)
        log_line('~', "INTL To: %u:%u/%u, From: %u:%u/%u", i.dest_zone, i.dest_net, i.dest_node,
                 i.orig_zone, i.orig_net, i.orig_node);
    if (!m.domain_line.empty()) {
        // Without its SOH and its CR, which have no place in a log line.
        std::string line = m.domain_line.substr(1);
        // The line is known to be non-empty before its SOH is cut, but may be empty after that, so
        // this is tested before back() is used.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        log_line('~', "%s", line.c_str());
    }
}

} // namespace kesp
