// Addresses as operands and bytes made visible for plain-text output.
#include "kespq/text.hpp"

#include <cctype>
#include <cstdio>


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

// One byte in its visible form (CR, LF and the soft CR are handled by the callers).
std::string visible_byte(unsigned char c) {
    char form[8];
    if (c == 0) return "<NUL>";
    if (c < 0x20) {
        std::snprintf(form, sizeof form, "^%c", static_cast<char>(c + 0x40));
        return form;
    }
    if (c == 0x7F) return "^?";
    if (c >= 0x80) {
        std::snprintf(form, sizeof form, "<%02X>", c);
        return form;
    }
    return std::string(1, static_cast<char>(c));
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
    // "@domain", as kespq and kesp's log write the address of a node from a list with
    // a domain: a word of letters, digits, '-', '_' and '.'.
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

std::string visible_text(const std::string& bytes, const std::string& indent) {
    std::string out;
    bool line_open = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!line_open) {
            out += indent;
            line_open = true;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == 0x8D) {
            out += c == '\r' ? "<CR>" : "<8D>";
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                out += "<LF>";
                ++i;
            }
            out += '\n';
            line_open = false;
        } else if (c == '\n') {
            out += "<LF>";
        } else {
            out += visible_byte(c);
        }
    }
    if (line_open) out += '\n';
    return out;
}

std::string visible_line(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r') out += "<CR>";
        else if (c == '\n') out += "<LF>";
        else if (c == 0x8D) out += "<8D>";
        else out += visible_byte(c);
    }
    return out;
}

} // namespace kesp
