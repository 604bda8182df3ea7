// The own aka that serves an address, and the address lists of the configuration.
#include "msg/akas.hpp"

#include <cstdint>

#include "config/settings.hpp"

namespace kesp {

// An index past the end yields the shared all-zero address instead of reading outside the list, so
// callers may pass an unchecked m.dest_aka even when no aka is configured.
const NetAddress& aka_at(std::size_t index) {
    static const NetAddress no_address{};
    return index < settings.akas.size() ? settings.akas[index] : no_address;
}

// The zone-match table is asked first. An entry with the right zone and net ends the search;
// failing that, the first entry of the zone counts, and later entries of the same zone can only
// replace it by matching the net.
std::size_t choose_aka(const NetAddress& address) {
    const AkaList& akas = settings.akas;
    std::size_t index = 0;
    bool zone_found = false;
    for (const ZoneMatch& match : settings.zone_match) {
        if (match.zone != address.zone) continue;
        if (match.net == address.net) {
            index = match.aka_index;
            zone_found = true;
            break;
        }
        if (!zone_found) {
            index = match.aka_index;
            zone_found = true;
        }
    }
    if (!zone_found) {
        // No zone-match entry: the best aka of the list, point-net akas passed over.
        bool have_zone = false, have_net = false;
        // An exact node beats the first aka of the net, which beats the first aka of the zone.
        // With akas 2:5020/1, 2:5030/7 and 2:5030/9, mail for 2:5030/9 gets index 2, for 2:5030/50
        // index 1, and for 2:400/1 index 0.
        for (std::size_t i = 0; i < akas.size(); ++i) {
            const NetAddress& aka = akas[i];
            if (is_pointnet(aka) || aka.zone != address.zone) continue;
            if (aka.net == address.net && aka.node == address.node) {
                index = i;
                break;
            }
            if (aka.net == address.net && !have_net) {
                index = i;
                have_net = have_zone = true;
            } else if (!have_zone) {
                index = i;
                have_zone = true;
            }
        }
    }
    // A zone-match entry may carry an index beyond the list; it falls back to the main aka.
    if (index >= akas.size()) index = 0;
    return index;
}

bool in_allow_list(const NetAddress& address) {
    for (const AddrPattern& entry : settings.allow) {
        // An entry with zone 0 ends the list: nothing after it is looked at.
        if (entry.zone == 0) return false;
        if (entry.zone != address.zone) continue;
        if (entry.net == ANY) return true;
        if (entry.net == address.net && (entry.node == ANY || entry.node == address.node))
            return true;
    }
    return false;
}

bool in_address_list(const AddrPatternList& list, const NetAddress& address) {
    for (const AddrPattern& entry : list) {
        if (entry.zone != address.zone) continue;
        if (entry.net == ANY) return true;
        if (entry.net != address.net) continue;
        if (entry.node == ANY) return true;
        if (entry.node == address.node && (entry.point == ANY || entry.point == address.point))
            return true;
    }
    return false;
}

bool is_pointnet(const NetAddress& address) {
    for (const PointNet& net : settings.pointnets) {
        if (net.zone == address.zone && net.net == address.net) return true;
    }
    return false;
}

} // namespace kesp
