// Addresses given as text read back into numbers.
#include "msg/address_text.hpp"

#include <cctype>

namespace kesp {
namespace {

// Reads a decimal number of 0 to 65535 at `at`; false when there is none.
bool read_number(const std::string& text, std::size_t& at, std::uint16_t& value) {
    std::size_t start = at;
    unsigned long number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + static_cast<unsigned long>(text[at] - '0');
        if (number > 0xFFFF) return false;
        ++at;
    }
    value = static_cast<std::uint16_t>(number);
    return at > start;
}

bool expect(const std::string& text, std::size_t& at, char ch) {
    if (at >= text.size() || text[at] != ch) return false;
    ++at;
    return true;
}

} // namespace

std::optional<NetAddress> parse_address(const std::string& text, std::string* domain) {
    NetAddress address;
    std::size_t at = 0;
    if (!read_number(text, at, address.zone) || !expect(text, at, ':') ||
        !read_number(text, at, address.net) || !expect(text, at, '/') ||
        !read_number(text, at, address.node))
        return std::nullopt;
    if (at < text.size() && text[at] == '.' && (!expect(text, at, '.') || !read_number(text, at, address.point)))
        return std::nullopt;
    // "@domain", as the log and kespq write the address of a node from a list with a
    // domain: a word of letters, digits, '-', '_' and '.'.
    std::string written;
    if (at < text.size() && text[at] == '@') {
        written = text.substr(at + 1);
        if (written.empty()) return std::nullopt;
        for (char c : written)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
                return std::nullopt;
        at = text.size();
    }
    if (at != text.size()) return std::nullopt;
    if (domain) *domain = written;
    return address;
}

} // namespace kesp
