// The Via list: one Via line text per own address, in AkaList order.
#include "msg/via.hpp"

#include <cstdio>
#include <new>

#include "msg/node_lookup.hpp"
#include "output/version.hpp"

namespace kesp {

std::vector<std::string> via_list;

namespace {

// Longest Via text; a longer one (a very long domain name) is cut to this length.
constexpr std::size_t VIA_TEXT_MAX = 127;

std::string via_text(const NetAddress& aka) {
    char text[64];
    if (aka.point != 0)
        std::snprintf(text, sizeof text, "\r\x01Via Kesp%s %u:%u/%u.%u", VERSION_SUFFIX, aka.zone,
                      aka.net, aka.node, aka.point);
    else
        std::snprintf(text, sizeof text, "\r\x01Via Kesp%s %u:%u/%u", VERSION_SUFFIX, aka.zone,
                      aka.net, aka.node);
    std::string via = text;
    if (const std::optional<std::string> domain = node_domain(aka)) via += "@" + *domain;
    if (via.size() > VIA_TEXT_MAX) via.resize(VIA_TEXT_MAX);
    return via;
}

} // namespace

bool make_vias() {
    try {
        via_list.clear();
        via_list.reserve(settings.akas.size());
        for (const NetAddress& aka : settings.akas) via_list.push_back(via_text(aka));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace kesp
