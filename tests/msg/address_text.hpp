// Addresses as text in test traces and expectations.
#pragma once

#include <string>

#include "config/settings.hpp"

namespace kesp_test {

// "zone:net/node", with ".point" when the point is not 0.
inline std::string address_text(const kesp::NetAddress& a) {
    std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                       std::to_string(a.node);
    if (a.point) text += "." + std::to_string(a.point);
    return text;
}

} // namespace kesp_test
