// Bytes made visible for plain-text output.
#include "kespq/text.hpp"

#include <cstdio>


namespace kesp {
namespace {

// One byte in its visible form (CR, LF and the soft CR are handled by the callers).
std::string visible_byte(unsigned char c) {
    // The longest form, "<XX>", needs five bytes with its terminating zero.
    char form[8];
    if (c == 0) return "<NUL>";
    if (c < 0x20) {
        // Adding 0x40 gives the caret letter: 0x01 becomes 0x41, "^A", and ESC 0x1B becomes 0x5B,
        // "^[".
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

std::string visible_text(const std::string& bytes, const std::string& indent) {
    std::string out;
    bool line_open = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The indent waits for a byte to show, so a text ending in CR leaves no indented blank
        // line behind it.
        if (!line_open) {
            out += indent;
            line_open = true;
        }
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' || c == 0x8D) {
            out += c == '\r' ? "<CR>" : "<8D>";
            // The LF is consumed here with its CR: "a\r\nb" gives "a<CR><LF>" and then "b" on the
            // next line.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                out += "<LF>";
                ++i;
            }
            out += '\n';
            line_open = false;
        } else if (c == '\n') {
            // An LF without a CR before it is shown but does not end the output line.
            out += "<LF>";
        } else {
            out += visible_byte(c);
        }
    }
    // Ends a last line that had no CR; empty input stays empty.
    if (line_open) out += '\n';
    return out;
}

std::string visible_line(const std::string& bytes) {
    std::string out;
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // CR and LF are caught first because visible_byte would turn them into "^M" and "^J".
        if (c == '\r') out += "<CR>";
        else if (c == '\n') out += "<LF>";
        else if (c == 0x8D) out += "<8D>";
        else out += visible_byte(c);
    }
    return out;
}

} // namespace kesp
