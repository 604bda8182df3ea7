// The text of the message in hand: converted and scanned in place in the message
// buffer, its recognised kludge lines cut out by recording the rest as pieces.
#include "msg/text.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "host/paths.hpp"
#include "msg/addrwords.hpp"
#include "msg/kludge.hpp"
#include "msg/via.hpp"
#include "nodelist/ownaddr.hpp"

namespace kesp {

namespace {

// Bytes trimmed from the end of a text and of its last piece.
bool trailing_byte(std::uint8_t c) {
    return c == '\0' || c == '\r' || c == 0x8D || c == '\n' || c == ' ';
}

// A byte that can continue an address or a domain name.
bool continues_address(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '@' || c == '-' || c == '_';
}

std::string_view text_view(const Message& m) {
    return std::string_view(reinterpret_cast<const char*>(m.text), m.text_length);
}

// Cuts the recognised kludge lines out of the text, parsing each, and records the rest
// as pieces in text order. The number of pieces has no limit, so no text is lost.
void scan_kludges(Message& m) {
    const std::uint8_t* text = m.text;
    const std::uint32_t end = m.text_length;
    std::uint32_t search = 0;
    std::uint32_t piece_start = 0;
    while (search < end) {
        const void* soh = std::memchr(text + search, '\x01', end - search);
        if (!soh) break;
        auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(soh) - text);
        KludgeKind kind = kludge_kind(m, at);
        if (kind == KLUDGE_NONE) {
            search = at + 1;
            continue;
        }
        if (at != piece_start) m.pieces.push_back({piece_start, at - piece_start});
        parse_kludge(m, kind, at);
        search = next_line(m, at);
        piece_start = search;
    }
    if (piece_start < end) m.pieces.push_back({piece_start, end - piece_start});
    if (!m.pieces.empty()) {
        TextPiece& last = m.pieces.back();
        while (last.length > 1 && trailing_byte(text[last.position + last.length - 1])) --last.length;
    }
}

} // namespace

void take_header(Message& m) {
    m.header.attribute |= ATTR_PRIVATE;
    m.header_as_read = m.header;
    const std::uint16_t main_zone = settings.akas.empty() ? 0 : settings.akas.front().zone;
    m.dest = {main_zone, m.header.dest_net, m.header.dest_node, 0};
    m.orig = {main_zone, m.header.orig_net, m.header.orig_node, 0};
    m.msgid_origin.point = 0;
}

void reset_message(Message& m) {
    m.pieces.clear();
    m.fmpt = -1;
    m.topt = -1;
    m.intl = IntlAddresses{};
    m.msgid_address.clear();
    m.reply_address.clear();
    m.pid.clear();
    m.flags_value.clear();
    m.domain_line.clear();
    m.tail_line_1.clear();
    m.tail_line_2.clear();
}

void convert_text(Message& m, std::uint32_t length) {
    std::uint8_t* text = m.text;
    for (std::uint32_t i = 0; i < length; ++i)
        if (text[i] == '\0') text[i] = '\r';
    while (length > 0 && trailing_byte(text[length - 1])) --length;
    text[length] = '\0';
    m.text_length = length;
    reset_message(m);
    scan_kludges(m);
    note_address_words(m);
}

std::optional<std::uint32_t> find_own_via(Message& m) {
    std::string_view text = text_view(m);
    for (const std::string& via : via_list) {
        std::string_view wanted(via);
        if (!wanted.empty() && wanted.front() == '\r') wanted.remove_prefix(1);
        if (wanted.empty()) continue;
        // The Via text has no end of its own: "2:280/1" also begins "2:280/10", so an
        // occurrence counts only where no address or domain could go on after it.
        for (std::size_t at = text.find(wanted); at != std::string_view::npos;
             at = text.find(wanted, at + 1)) {
            bool line_start = at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
            std::size_t after = at + wanted.size();
            bool whole = after >= text.size() || !continues_address(static_cast<std::uint8_t>(text[after]));
            if (line_start && whole) {
                m.entry.status |= MF_SKIP;
                return static_cast<std::uint32_t>(at);
            }
        }
    }
    return std::nullopt;
}

void check_route_error(Message& m, std::uint32_t via_position) {
    std::string_view text = text_view(m);
    if (text.find("\x01Route error detected") != std::string_view::npos) return;
    for (std::uint32_t start = next_line(m, via_position); start < m.text_length; start = next_line(m, start)) {
        std::uint32_t end = start;
        while (end < m.text_length && m.text[end] != '\r' && m.text[end] != 0x8D) ++end;
        std::string line(text.substr(start, end - start));
        if (line.size() < 4 || line[0] != '\x01' || upper_case(line.substr(1, 3)) != "VIA") continue;
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t from = colon;
        while (from > 0 && line[from - 1] >= '0' && line[from - 1] <= '9') --from;
        std::string rest = line.substr(from);
        Scanned a = scan_text(rest, "%u:%u/%u.%u");
        if (a.count != 4) {
            a = scan_text(rest, "%u:%u/%u");
            if (a.count != 3) continue;
            a.numbers[3] = 0;
        }
        NetAddress address{static_cast<std::uint16_t>(a.numbers[0]), static_cast<std::uint16_t>(a.numbers[1]),
                           static_cast<std::uint16_t>(a.numbers[2]), static_cast<std::uint16_t>(a.numbers[3])};
        if (!is_own_aka(address)) {
            m.entry.status |= MF_ROUTE_ERROR;
            return;
        }
    }
}

} // namespace kesp
