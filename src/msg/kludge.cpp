// The kludge lines a message is read with: recognising them by their prefix and
// reading their values the way the C library's formatted input reads them.
//
// Scanning rules (the patterns use only these):
//   ' '        any run of blanks, tabs, CRs and LFs, including none
//   %d %u      optional blanks, optional sign, decimal digits; kept as 16 bits
//   %lx        optional blanks, optional sign, optional "0x", hex digits; 32 bits
//   %s         optional blanks, then a run of anything but blanks, tabs, CR and LF
//   %[^\r\n]   the bytes up to the next CR or LF (at least one)
//   other      must match the input byte exactly
// The scan reads the text from the SOH on until the pattern ends, a byte does not
// match or a conversion finds nothing; like sscanf it does not stop at the line end.
#include "msg/kludge.hpp"

#include <cstdio>
#include <cstring>

#include "config/settings.hpp"

namespace kesp {

namespace {

bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

unsigned digit_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

} // namespace

Scanned scan_text(const std::uint8_t* input, const char* pattern) {
    Scanned out;
    const std::uint8_t* in = input;
    const char* p = pattern;
    while (*p && out.count < 8) {
        if (*p == ' ') {
            while (is_blank(*in)) ++in;
            ++p;
            continue;
        }
        if (*p != '%') {
            if (*in != static_cast<std::uint8_t>(*p)) break;
            ++in;
            ++p;
            continue;
        }
        ++p;
        if (std::strncmp(p, "[^\r\n]", 5) == 0) {
            p += 5;
            const std::uint8_t* start = in;
            while (*in && *in != '\r' && *in != '\n') ++in;
            if (in == start) break;
            out.texts[out.count++].assign(reinterpret_cast<const char*>(start),
                                          static_cast<std::size_t>(in - start));
            continue;
        }
        bool wide = false;
        if (*p == 'l') {
            wide = true;
            ++p;
        }
        char conversion = *p++;
        while (is_blank(*in)) ++in;
        if (conversion == 's') {
            const std::uint8_t* start = in;
            while (*in && !is_blank(*in)) ++in;
            if (in == start) break;
            out.texts[out.count++].assign(reinterpret_cast<const char*>(start),
                                          static_cast<std::size_t>(in - start));
            continue;
        }
        unsigned base = conversion == 'x' ? 16 : 10;
        const std::uint8_t* q = in;
        bool negative = false;
        if (*q == '+' || *q == '-') negative = *q++ == '-';
        if (base == 16 && q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && digit_value(q[2]) < 16)
            q += 2;
        const std::uint8_t* digits = q;
        std::uint32_t value = 0;
        while (digit_value(*q) < base) value = value * base + digit_value(*q++);
        if (q == digits) break;
        if (negative) value = 0u - value;
        if (!wide) value &= 0xFFFF;
        out.numbers[out.count++] = value;
        in = q;
    }
    return out;
}

Scanned scan_text(const std::string& input, const char* pattern) {
    return scan_text(reinterpret_cast<const std::uint8_t*>(input.c_str()), pattern);
}

namespace {

std::int16_t as_int16(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}
std::uint16_t as_uint16(std::uint32_t value) { return static_cast<std::uint16_t>(value); }

struct Prefix {
    KludgeKind kind;
    const char* text;
};

// In the order of recognition: the first prefix that matches decides.
const Prefix PREFIXES[] = {
    {KLUDGE_INTL, "\x01INTL"},     {KLUDGE_FMPT, "\x01" "FMPT"},  {KLUDGE_TOPT, "\x01TOPT"},
    {KLUDGE_MSGID, "\x01MSGID:"},  {KLUDGE_REPLY, "\x01REPLY:"}, {KLUDGE_PID, "\x01PID:"},
    {KLUDGE_FLAGS, "\x01" "FLAGS"}, {KLUDGE_DOMAIN, "\x01" "DOMAIN:"},
};

void parse_intl(Message& m, const std::uint8_t* at) {
    if (m.intl.dest_zone != 0) return;
    Scanned s = scan_text(at, "\x01INTL %d:%d/%d %d:%d/%d");
    if (s.count == 6) {
        m.intl = {as_uint16(s.numbers[0]), as_uint16(s.numbers[1]), as_uint16(s.numbers[2]),
                        as_uint16(s.numbers[3]), as_uint16(s.numbers[4]), as_uint16(s.numbers[5])};
    } else {
        m.intl = IntlAddresses{};
    }
}

void parse_point(const std::uint8_t* at, const char* pattern, std::int16_t& point) {
    if (point != -1) return;
    Scanned s = scan_text(at, pattern);
    point = s.count == 1 ? as_int16(s.numbers[0]) : -1;
}

void parse_msgid(Message& m, const std::uint8_t* at) {
    if (!m.msgid_address.empty()) return;
    Scanned s = scan_text(at, "\x01MSGID: %s %lx");
    if (s.count != 2) return;
    const auto* token = reinterpret_cast<const std::uint8_t*>(s.texts[0].c_str());
    Scanned a = scan_text(token, "%d:%d/%d.%d");
    if (a.count != 4) {
        a = scan_text(token, "%d:%d/%d");
        if (a.count != 3) return;
        a.numbers[3] = m.msgid_origin.point;
    }
    m.msgid_address = s.texts[0];
    m.msgid_serial = s.numbers[1];
    m.msgid_origin = {as_uint16(a.numbers[0]), as_uint16(a.numbers[1]),
                            as_uint16(a.numbers[2]), as_uint16(a.numbers[3])};
}

void parse_reply(Message& m, const std::uint8_t* at) {
    if (!m.reply_address.empty()) return;
    Scanned s = scan_text(at, "\x01REPLY: %s %lx");
    if (s.count != 2) return;
    m.reply_address = s.texts[0];
    m.reply_serial = s.numbers[1];
}

void parse_value(const std::uint8_t* at, const char* pattern, std::string& value) {
    if (!value.empty()) return;
    Scanned s = scan_text(at, pattern);
    if (s.count == 1) value = s.texts[0];
}

void parse_domain(Message& m, const std::uint8_t* at) {
    if (!m.domain_line.empty()) return;
    Scanned s = scan_text(at, "\x01" "DOMAIN: %u:%u/%u %s %u:%u/%u %s");
    if (s.count != 8) return;
    m.domain_dest = {as_uint16(s.numbers[0]), as_uint16(s.numbers[1]), as_uint16(s.numbers[2]), 0};
    m.domain_dest_name = s.texts[3];
    m.domain_orig = {as_uint16(s.numbers[4]), as_uint16(s.numbers[5]), as_uint16(s.numbers[6]), 0};
    m.domain_orig_name = s.texts[7];
    m.domain_line = domain_line_text(m.domain_dest, m.domain_dest_name,
                                           m.domain_orig, m.domain_orig_name);
}

} // namespace

KludgeKind kludge_kind(const Message& m, std::uint32_t position) {
    const char* at = reinterpret_cast<const char*>(m.text + position);
    for (const Prefix& prefix : PREFIXES) {
        if (std::strncmp(at, prefix.text, std::strlen(prefix.text)) != 0) continue;
        if (prefix.kind == KLUDGE_DOMAIN && !settings.domain_map) return KLUDGE_NONE;
        return prefix.kind;
    }
    return KLUDGE_NONE;
}

// A line of a kind already held is passed over; a line that does not read leaves its
// kind empty (a later line of the kind may still be taken). Values are held whole,
// however long, so that the rewrite gives back exactly what was read.
void parse_kludge(Message& m, KludgeKind kind, std::uint32_t position) {
    const std::uint8_t* at = m.text + position;
    switch (kind) {
    case KLUDGE_INTL: parse_intl(m, at); break;
    case KLUDGE_FMPT: parse_point(at, "\x01" "FMPT %d", m.fmpt); break;
    case KLUDGE_TOPT: parse_point(at, "\x01TOPT %d", m.topt); break;
    case KLUDGE_MSGID: parse_msgid(m, at); break;
    case KLUDGE_REPLY: parse_reply(m, at); break;
    case KLUDGE_PID: parse_value(at, "\x01PID: %[^\r\n]s", m.pid); break;
    case KLUDGE_FLAGS: parse_value(at, "\x01" "FLAGS %[^\r\n]s", m.flags_value); break;
    case KLUDGE_DOMAIN: parse_domain(m, at); break;
    case KLUDGE_NONE: break;
    }
}

std::uint32_t next_line(const Message& m, std::uint32_t position) {
    const std::uint8_t* text = m.text;
    while (text[position] != '\0' && text[position] != '\r' && text[position] != 0x8D) ++position;
    if (text[position] == '\0') return position;
    ++position;
    if (text[position] == '\n') ++position;
    return position;
}

} // namespace kesp
