// The own-address tests: is an address one of the system's own (the AkaList)?
#include "nodelist/ownaddr.hpp"

namespace kesp {

bool is_own_aka(const NetAddress& address) {
    for (const NetAddress& aka : settings.akas)
        if (aka == address) return true;
    return false;
}

bool is_own_node(const NetAddress& address) {
    for (const NetAddress& aka : settings.akas)
        if (aka.zone == address.zone && aka.net == address.net && aka.node == address.node)
            return true;
    return false;
}

} // namespace kesp
