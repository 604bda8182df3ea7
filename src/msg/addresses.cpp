// Settling the true origin and destination of the message in hand.
//
// The header names origin and destination by net and node only; zones and points come
// from INTL, FMPT, TOPT, MSGID and DOMAIN lines that other software may have written
// wrongly or not at all. resolve_addresses works through them in a fixed order,
// repairs the header and the kludge values, picks the own aka the message belongs to,
// and readdresses inter-zone mail to the zone gate where wanted.
#include "msg/addresses.hpp"

#include <cstdint>
#include <string>

#include "config/settings.hpp"
#include "msg/akas.hpp"
#include "msg/display.hpp"
#include "msg/message.hpp"
#include "msg/names.hpp"
#include "msg/node_lookup.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

bool intl_held(const Message& m) { return m.intl.dest_zone != 0; }

// In the allow list or in the nodelist.
bool is_known(const NetAddress& address) {
    return in_allow_list(address) || find_node(address) != nullptr;
}

bool own_allowed_or_listed(const NetAddress& address) {
    return is_own_aka(address) || is_known(address);
}

// The header is addressed to the gate for the INTL destination zone in the INTL
// origin zone (net = origin zone, node = destination zone).
bool header_names_gate(const Message& m) {
    return m.header.dest_net == m.intl.orig_zone && m.header.dest_node == m.intl.dest_zone;
}

void set_intl_origin(Message& m, const NetAddress& address) {
    m.intl.orig_zone = address.zone;
    m.intl.orig_net = address.net;
    m.intl.orig_node = address.node;
}

void set_intl_destination(Message& m, const NetAddress& address) {
    m.intl.dest_zone = address.zone;
    m.intl.dest_net = address.net;
    m.intl.dest_node = address.node;
}

// The zone of `address` from the aka zones, then the sysop's name, then every zone
// from 1 to 255, whichever first makes the address known.
bool find_zone(const MsgEntry& entry, const std::string& user, NetAddress& address) {
    auto try_zone = [&](std::uint16_t zone) {
        NetAddress candidate = address;
        candidate.zone = zone;
        if (!is_known(candidate)) return false;
        address.zone = zone;
        return true;
    };
    for (const NetAddress& aka : settings.akas) {
        if (try_zone(aka.zone)) return true;
    }
    if (match_by_name(entry, user, address)) return true;
    for (unsigned zone = 1; zone <= 255; ++zone) {
        if (try_zone(static_cast<std::uint16_t>(zone))) return true;
    }
    return false;
}

unsigned number_of(const Message& m) { return static_cast<unsigned>(m.entry.number); }

void set_points(Message& m) {
    m.orig.point = m.fmpt == -1 ? 0 : static_cast<std::uint16_t>(m.fmpt);
    m.dest.point = m.topt == -1 ? 0 : static_cast<std::uint16_t>(m.topt);
}

void take_intl(Message& m) {
    if (intl_held(m)) {
        if (header_names_gate(m)) {
            m.dest.zone = m.intl.orig_zone;
        } else {
            m.dest.zone = m.intl.dest_zone;
            m.dest.net = m.intl.dest_net;
            m.dest.node = m.intl.dest_node;
            m.orig.zone = m.intl.orig_zone;
            m.orig.net = m.intl.orig_net;
            m.orig.node = m.intl.orig_node;
        }
    } else {
        m.intl.dest_net = m.dest.net;
        m.intl.dest_node = m.dest.node;
        set_intl_origin(m, m.orig);
    }
}

void reverse_bad_gate(Message& m) {
    if (!intl_held(m) || own_allowed_or_listed(m.dest) || !header_names_gate(m)) return;
    m.dest.zone = m.intl.dest_zone;
    m.dest.net = m.header.dest_net = m.intl.dest_net;
    m.dest.node = m.header.dest_node = m.intl.dest_node;
    log_line('!', "#%u - Reversed bad gate ?", number_of(m));
}

// A node of a point net is a point of the aka that serves it.
void resolve_point_nets(Message& m) {
    if (is_pointnet(m.orig)) {
        const NetAddress& aka = aka_at(choose_aka(m.orig));
        std::uint16_t point = m.orig.node;
        m.orig.point = point;
        m.fmpt = static_cast<std::int16_t>(point);
        m.orig.net = m.header.orig_net = aka.net;
        m.orig.node = m.header.orig_node = aka.node;
        m.orig.zone = aka.zone;
        // Without an INTL of its own the message carries the origin as the INTL will
        // be written (resolve_addresses makes it held), so it follows the origin to the
        // boss.
        if (!intl_held(m)) {
            set_intl_origin(m, m.orig);
        } else if (m.intl.orig_net != aka.net) {
            m.intl.orig_net = aka.net;
            m.intl.orig_node = aka.node;
        }
    }
    if (is_pointnet(m.dest)) {
        const NetAddress& aka = aka_at(choose_aka(m.dest));
        m.dest.point = m.dest.node;
        m.dest.net = aka.net;
        m.dest.node = aka.node;
        m.dest.zone = aka.zone;
    }
}

void resolve_origin_zone(Message& m) {
    if (own_allowed_or_listed(m.orig)) return;
    bool found = find_zone(m.entry, field_text(m.header.from_user), m.orig);
    if (!found && !m.msgid_address.empty()) {
        m.orig = m.msgid_origin;
        m.header.orig_net = m.orig.net;
        m.header.orig_node = m.orig.node;
        m.fmpt = static_cast<std::int16_t>(m.orig.point);
        log_line('!', "#%u - MSGID <%s> used for source address", number_of(m),
                 m.msgid_address.c_str());
        found = true;
    }
    if (!found) return;
    set_intl_origin(m, m.orig);
    log_line('!', "#%u - matched INTL on source", number_of(m));
}

void resolve_destination_zone(Message& m) {
    if (own_allowed_or_listed(m.dest)) return;
    if (!find_zone(m.entry, field_text(m.header.to_user), m.dest)) return;
    set_intl_destination(m, m.dest);
    log_line('!', "#%u - matched INTL on destination", number_of(m));
}

void repair_msgid(Message& m) {
    if (!m.domain_line.empty() || m.msgid_address.empty() || !is_known(m.orig) ||
        m.msgid_origin == m.orig)
        return;
    std::string token = format_address(m.orig);
    log_line('!', "#%u - fixed brain damaged MSGID <%s> -> <%s> ", number_of(m),
             m.msgid_address.c_str(), token.c_str());
    m.msgid_address = token;
    m.msgid_origin = m.orig;
}

void gate_zone(Message& m) {
    if (!intl_held(m)) return;
    m.dest_aka = m.via_entry = choose_aka(m.dest);
    const NetAddress& aka = aka_at(m.dest_aka);
    if (aka.zone == m.dest.zone) return;
    if (m.header.attribute & (ATTR_CRASH | ATTR_FILE_ATTACHED | ATTR_FILE_REQUEST)) return;
    m.dest.zone = m.intl.dest_zone;
    NetAddress gate{aka.zone, aka.zone, m.intl.dest_zone, 0};
    if (!settings.bad_gating) return;
    if (in_address_list(settings.no_gate_ok, m.orig) ||
        in_address_list(settings.no_gate_to, m.dest))
        return;
    if (!find_node(gate)) return;
    m.entry.status |= MF_ZONE_GATED;
    m.header.dest_net = gate.net;
    m.header.dest_node = gate.node;
}

// Mail written here from one aka to a zone where the system has another goes out
// from that other aka.
void switch_origin_aka(Message& m) {
    if (!intl_held(m) || !is_own_node(m.orig)) return;
    m.dest_aka = m.via_entry = choose_aka(m.dest);
    const NetAddress& aka = aka_at(m.dest_aka);
    if (m.intl.orig_zone == aka.zone) return;
    m.orig = aka;
    set_intl_origin(m, aka);
    m.header.orig_net = aka.net;
    m.header.orig_node = aka.node;
    m.fmpt = static_cast<std::int16_t>(aka.point);
    std::string text = format_address(m.orig);
    if (!m.domain_line.empty()) return;
    if (!m.msgid_address.empty()) {
        log_line('!', "#%u - switched origin aka <%s> -> <%s> ", number_of(m),
                 m.msgid_address.c_str(), text.c_str());
        m.msgid_address = text;
        m.msgid_origin = m.orig;
    } else {
        log_line('!', "#%u - switched origin aka -> <%s> ", number_of(m), text.c_str());
    }
}

// A message addressed to this system as the gateway into another domain goes on to
// the destination its DOMAIN line names.
void resolve_domain_destination(Message& m) {
    const NetAddress& target = m.domain_dest;
    if (m.domain_line.empty() || !is_own_aka(m.dest) || is_own_aka(target) || !find_node(target))
        return;
    set_intl_destination(m, target);
    m.dest.zone = target.zone;
    m.dest.net = m.header.dest_net = target.net;
    m.dest.node = m.header.dest_node = target.node;
    m.dest.point = 0;
    m.topt = 0;
    const NetAddress& aka = aka_at(m.dest_aka);
    NetAddress gate{aka.zone, aka.zone, target.zone, 0};
    if (aka.zone != target.zone && !in_address_list(settings.no_gate_to, m.dest) &&
        find_node(gate)) {
        m.header.dest_net = gate.net;
        m.header.dest_node = gate.node;
    }
    m.domain_line.clear();
}

} // namespace

void resolve_addresses(Message& m) {
    set_points(m);
    take_intl(m);
    // take_intl keeps the header's net and node where the header names the zone gate;
    // a destination unknown that way is taken from the INTL instead.
    reverse_bad_gate(m);
    // A point-net origin becomes a point of its aka before the zones are searched, so
    // that the search below never looks for the point net itself in other zones.
    resolve_point_nets(m);
    resolve_origin_zone(m);
    // From here on an INTL is held (unless the origin zone is 0): the destination's zone
    // search, the gating and the aka switch all work on it.
    if (m.intl.dest_zone == 0) m.intl.dest_zone = m.orig.zone;
    resolve_destination_zone(m);
    repair_msgid(m);
    gate_zone(m);
    switch_origin_aka(m);
    resolve_domain_destination(m);
    // The own aka (and with it the Via line) for the destination as finally settled;
    // the checks then see the addresses as they will be written.
    m.dest_aka = m.via_entry = choose_aka(m.dest);
}

// A forced INTL comes after the checks: it is not the message's own, and the check of
// a final destination in another zone must not take it for one.
void force_intl(Message& m) {
    if (intl_held(m) || !settings.forceintl) return;
    std::uint16_t zone = aka_at(m.dest_aka).zone;
    m.intl = IntlAddresses{zone, m.header.dest_net, m.header.dest_node,
                           zone, m.header.orig_net, m.header.orig_node};
}

} // namespace kesp
