// The delivery checks: which problems a message has, once its addresses are settled.
// Each check that leads to a warning runs only when its warning text is configured;
// the two mends of local mail always run. Attribute changes are made in the working
// header and reach the file when the message is written.
#include "msg/checks.hpp"

#include "host/paths.hpp"
#include "msg/akas.hpp"
#include "msg/names.hpp"
#include "nodelist/guard.hpp"
#include "msg/node_lookup.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// The own pointlist is compiled under zone 0xFFFF, net 0, node = the point number.
bool own_point_unlisted(const NetAddress& address) {
    if (!settings.has_pointlist || address.point == 0 || !is_own_node(address)) return false;
    return find_node(NetAddress{0xFFFF, 0, address.point, 0}) == nullptr;
}

bool unlisted(const NetAddress& address) {
    return !is_own_aka(address) && !in_allow_list(address) && find_node(address) == nullptr;
}

void mark_unknown_dest(MsgEntry& entry) {
    entry.status |= MF_UNKNOWN_DEST;
    entry.status &= static_cast<std::uint16_t>(~MF_ZONE_GATED);
}

// Mail that is neither from one of the own addresses nor to one of the own nodes.
bool routed_through(const Message& m) { return !is_own_aka(m.orig) && !is_own_node(m.dest); }

bool take_attribute(Message& m, std::uint16_t bit) {
    if (!(m.header.attribute & bit)) return false;
    m.header.attribute &= static_cast<std::uint16_t>(~bit);
    return true;
}

} // namespace

void run_checks(Message& m) {
    MsgEntry& entry = m.entry;
    MsgHeader& header = m.header;

    if (settings.bad_origin) {
        if (own_point_unlisted(m.orig)) entry.status |= MF_UNKNOWN_ORIGIN;
        if (unlisted(m.orig)) entry.status |= MF_UNKNOWN_ORIGIN;
    }
    // While the lists are older than nodelist_max_age an unlisted destination may just
    // have joined since: the message passes on as if the destination were allowed.
    if (settings.bad_destination && !unknown_dest_returns_suspended) {
        if (own_point_unlisted(m.dest)) mark_unknown_dest(entry);
        if (unlisted(m.dest)) mark_unknown_dest(entry);
        // The INTL names a final destination in another zone than the one the
        // message is addressed to: that node must exist too.
        if (settings.check_other_zone && m.intl.dest_zone != 0 &&
            !is_own_aka(m.dest) && m.intl.dest_zone != m.dest.zone) {
            NetAddress final_dest{m.intl.dest_zone, m.intl.dest_net,
                                  m.intl.dest_node, m.dest.point};
            if (!in_allow_list(final_dest) && find_node(final_dest) == nullptr) {
                mark_unknown_dest(entry);
                m.dest = final_dest;
            }
        }
    }
    if (settings.no_user && settings.ra_path && is_own_aka(m.dest) &&
        !user_known(field_text(header.to_user)))
        entry.status |= MF_UNKNOWN_USER;

    if (settings.routed_crash && (header.attribute & ATTR_CRASH) && routed_through(m)) {
        take_attribute(m, ATTR_CRASH);
        entry.status |= MF_ROUTED_CRASH;
    }
    if (settings.routed_req && (header.attribute & ATTR_FILE_REQUEST) && routed_through(m)) {
        take_attribute(m, ATTR_FILE_REQUEST);
        entry.status |= MF_ROUTED_FREQ;
    }
    if (settings.routed_file && (header.attribute & ATTR_FILE_ATTACHED) && !attach_allowed(m)) {
        take_attribute(m, ATTR_FILE_ATTACHED);
        entry.status |= MF_ATTACH_DENIED;
    }

    bool from_here = is_own_aka(m.orig);
    if ((from_here || is_own_aka(m.dest)) && take_attribute(m, ATTR_IN_TRANSIT))
        log_line('!', "#%u - removed erroneous 'in-transit' flag", entry.number);
    if (from_here && !(header.attribute & ATTR_LOCAL)) {
        log_line('!', "#%u - added LOCAL flag to local message", entry.number);
        header.attribute |= ATTR_LOCAL;
    }

    if (settings.down) {
        const NodeRecord* record = find_node(m.orig);
        if (record != nullptr && (record->flags & NODE_DOWN_HOLD)) entry.status |= MF_ORIGIN_DOWN;
    }
}

bool attach_allowed(const Message& m) {
    const NetAddress& orig = m.orig;
    const NetAddress& dest = m.dest;
    return is_own_aka(orig) || is_own_node(dest) ||
           in_address_list(settings.files_global_from_ok, orig) ||
           in_address_list(settings.files_global_to_ok, dest) ||
           (in_address_list(settings.files_from_ok, orig) &&
            in_address_list(settings.files_to_ok, dest));
}

std::string zone_list_note(const NetAddress& address) {
    const NodeRecord* record = find_node(NetAddress{address.zone, address.zone, 0, 0});
    if (record == nullptr) return std::string();
    std::size_t index = record->list_index;
    if (index >= settings.nodelists.size()) return std::string();
    return " in " + base_name(settings.nodelists[index].list_file());
}

} // namespace kesp
