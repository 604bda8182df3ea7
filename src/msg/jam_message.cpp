// A JAM message laid out as the stored message of FTS-0001 (see jam_message.hpp).
#include "msg/jam_message.hpp"

#include <cstdio>
#include <cstring>

#include "msg/jam_layout.hpp"

namespace kesp {

namespace jam_layout {

// JAM bit           stored message bit
const AttributePair ATTRIBUTE_PAIRS[12] = {
    {JAM_ATTR_PRIVATE, ATTR_PRIVATE},           {JAM_ATTR_CRASH, ATTR_CRASH},
    {JAM_ATTR_READ, ATTR_RECD},                 {JAM_ATTR_SENT, ATTR_SENT},
    {JAM_ATTR_FILE_ATTACH, ATTR_FILE_ATTACHED}, {JAM_ATTR_IN_TRANSIT, ATTR_IN_TRANSIT},
    {JAM_ATTR_ORPHAN, ATTR_ORPHAN},             {JAM_ATTR_KILL_SENT, ATTR_KILL_SENT},
    {JAM_ATTR_LOCAL, ATTR_LOCAL},               {JAM_ATTR_HOLD, ATTR_HOLD},
    {JAM_ATTR_FILE_REQUEST, ATTR_FILE_REQUEST}, {JAM_ATTR_RECEIPT_REQUEST, ATTR_RETURN_RECEIPT},
};

// The flags of the FLAGS line for JAM bits without a stored message bit. The stored
// message's IsReturnReceipt, AuditRequest and FileUpdateReq have no JAM bit.
const FlagBit FLAG_BITS[7] = {
    {"A/S", JAM_ATTR_ARCHIVE_SENT}, {"IMM", JAM_ATTR_IMMEDIATE},     {"DIR", JAM_ATTR_DIRECT},
    {"TFS", JAM_ATTR_TRUNCATE_FILE}, {"KFS", JAM_ATTR_KILL_FILE},    {"CFM", JAM_ATTR_CONFIRM_REQUEST},
    {"LOK", JAM_ATTR_LOCKED},
};

std::uint32_t flag_bits_mask() {
    std::uint32_t mask = 0;
    for (const FlagBit& bit : FLAG_BITS) mask |= bit.jam;
    return mask;
}

std::uint16_t fts_attribute(std::uint32_t jam) {
    std::uint16_t fts = 0;
    for (const AttributePair& pair : ATTRIBUTE_PAIRS)
        if (jam & pair.jam) fts = static_cast<std::uint16_t>(fts | pair.fts);
    return fts;
}

Address parse_address(const std::string& text) {
    Address out;
    std::string plain = text.substr(0, text.find('@'));
    unsigned zone = 0, net = 0, node = 0, point = 0;
    int used = 0;
    const bool has_zone = plain.find(':') != std::string::npos;
    const int read = has_zone ? std::sscanf(plain.c_str(), "%u:%u/%u%n", &zone, &net, &node, &used)
                              : std::sscanf(plain.c_str(), "%u/%u%n", &net, &node, &used);
    if (read != (has_zone ? 3 : 2)) return out;
    std::string rest = plain.substr(static_cast<std::size_t>(used));
    if (!rest.empty()) {
        int more = 0;
        if (std::sscanf(rest.c_str(), ".%u%n", &point, &more) != 1 || static_cast<std::size_t>(more) != rest.size())
            return out;
    }
    if (zone > 0xFFFF || net > 0xFFFF || node > 0xFFFF || point > 0xFFFF) return out;
    out.address = {static_cast<std::uint16_t>(zone), static_cast<std::uint16_t>(net), static_cast<std::uint16_t>(node),
                   static_cast<std::uint16_t>(point)};
    out.valid = true;
    out.has_zone = has_zone;
    return out;
}

std::string address_text(const NetAddress& a) {
    std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) text += "." + std::to_string(a.point);
    return text;
}

bool is_via_kludge(const JamSubfield& field) {
    return field.id == JAM_SF_KLUDGE && (field.data.rfind("Via", 0) == 0 || field.data.rfind("VIA", 0) == 0);
}

int stands_for(const JamSubfield& field) {
    if (field.id != JAM_SF_KLUDGE) return -1;
    const std::string& d = field.data;
    const auto starts = [&](const char* prefix) { return d.rfind(prefix, 0) == 0; };
    if (starts("MSGID:")) return JAM_SF_MSGID;
    if (starts("REPLY:")) return JAM_SF_REPLY;
    if (starts("PID:")) return JAM_SF_PID;
    if (starts("FLAGS")) return JAM_SF_FLAGS;
    if (starts("INTL") || starts("FMPT") || starts("TOPT")) return JAM_SF_ORIG_ADDRESS;
    return -1;
}

bool is_flags_kludge(const JamSubfield& field) { return stands_for(field) == JAM_SF_FLAGS; }

bool is_file_subfield(std::uint16_t id) { return id >= JAM_SF_FILE && id <= JAM_SF_FILE_INDIRECT; }

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

namespace {

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// A subfield's data as the rest of one line: a CR, LF or NUL would end it.
std::string one_line(const std::string& data) {
    std::string line = data;
    for (char& c : line)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return line;
}

std::string kludge_line(const std::string& body) { return "\x01" + body + "\r"; }

// The flags of the FLAGS line: the FLAGS subfield's, a FLAGS kludge subfield's, then
// those of the bits, each once.
std::string flags_value(const JamMessage& message) {
    std::vector<std::string> flags;
    const auto add = [&](const std::string& flag) {
        for (const std::string& have : flags)
            if (have == flag) return;
        flags.push_back(flag);
    };
    for (const JamSubfield& field : message.subfields) {
        if (field.id == JAM_SF_FLAGS)
            for (const std::string& flag : words(one_line(field.data))) add(flag);
        if (is_flags_kludge(field))
            for (const std::string& flag : words(one_line(field.data.substr(5)))) add(flag);
    }
    for (const FlagBit& bit : FLAG_BITS)
        if (message.header.attribute & bit.jam) add(bit.flag);
    std::string value;
    for (const std::string& flag : flags) value += (value.empty() ? "" : " ") + flag;
    return value;
}

// The subject of a file attach or request: its files, as FTS-0001 keeps them.
std::string files_subject(const JamMessage& message) {
    std::string subject;
    for (const JamSubfield& field : message.subfields) {
        if (!is_file_subfield(field.id)) continue;
        const std::size_t nul = field.data.find('\0');
        std::string name = one_line(field.data.substr(0, nul));
        if (field.id == JAM_SF_FILE_REQUEST && nul != std::string::npos && nul + 1 < field.data.size())
            name += " !" + one_line(field.data.substr(nul + 1));
        subject += (subject.empty() ? "" : " ") + name;
    }
    return subject;
}

std::uint16_t fits_16(std::uint32_t value) { return value > 0xFFFF ? 0 : static_cast<std::uint16_t>(value); }

} // namespace

std::string date_text(std::uint32_t seconds) {
    long long y;
    unsigned m, d;
    civil_from_days(seconds / 86400, y, m, d);
    const unsigned rest = seconds % 86400;
    char text[32];
    std::snprintf(text, sizeof text, "%02u %s %02u  %02u:%02u:%02u", d, MONTHS[m - 1], static_cast<unsigned>(y % 100),
                  rest / 3600, rest / 60 % 60, rest % 60);
    return text;
}

std::uint32_t date_seconds(const std::string& text) {
    unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    int used = 0;
    if (std::sscanf(text.c_str(), "%2u %3s %2u  %2u:%2u:%2u%n", &day, month, &year, &hour, &minute, &second, &used) != 6 ||
        static_cast<std::size_t>(used) != text.size())
        return 0;
    unsigned mon = 0;
    while (mon < 12 && std::strcmp(MONTHS[mon], month) != 0) ++mon;
    if (mon == 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return 0;
    // Two digits of a year: 80-99 are 1980-1999, 00-79 2000-2079.
    const long long full_year = year >= 80 ? 1900 + year : 2000 + year;
    const long long days = days_from_civil(full_year, mon + 1, day);
    const long long seconds = days * 86400 + hour * 3600LL + minute * 60LL + second;
    return seconds < 0 || seconds > 0xFFFFFFFFll ? 0 : static_cast<std::uint32_t>(seconds);
}

Layout make_layout(const JamMessage& message) {
    Layout out;
    const auto& fields = message.subfields;
    const JamSubfield* orig = find_subfield(fields, JAM_SF_ORIG_ADDRESS);
    const JamSubfield* dest = find_subfield(fields, JAM_SF_DEST_ADDRESS);
    if (orig) out.orig = parse_address(orig->data);
    if (dest) out.dest = parse_address(dest->data);

    MsgHeader& h = out.header;
    const JamSubfield* sender = find_subfield(fields, JAM_SF_SENDER);
    const JamSubfield* receiver = find_subfield(fields, JAM_SF_RECEIVER);
    const JamSubfield* subject = find_subfield(fields, JAM_SF_SUBJECT);
    set_field(h.from_user, sender ? sender->data : std::string());
    set_field(h.to_user, receiver ? receiver->data : std::string());
    const std::string files = files_subject(message);
    set_field(h.subject, !files.empty() ? files : subject ? subject->data : std::string());
    set_field(h.date_time, date_text(message.header.date_written));
    h.times_read = fits_16(message.header.times_read);
    h.cost = fits_16(message.header.cost);
    h.reply_to = fits_16(message.header.reply_to);
    h.next_reply = fits_16(message.header.reply_first);
    h.orig_net = out.orig.address.net;
    h.orig_node = out.orig.address.node;
    h.dest_net = out.dest.address.net;
    h.dest_node = out.dest.address.node;
    h.attribute = fts_attribute(message.header.attribute);

    std::string& k = out.kludges;
    char line[96];
    if (out.orig.valid && out.dest.valid && out.orig.has_zone && out.dest.has_zone) {
        const NetAddress& o = out.orig.address;
        const NetAddress& d = out.dest.address;
        std::snprintf(line, sizeof line, "\x01INTL %u:%u/%u %u:%u/%u\r", d.zone, d.net, d.node, o.zone, o.net, o.node);
        k += line;
    }
    if (out.dest.valid && out.dest.address.point != 0) k += kludge_line("TOPT " + std::to_string(out.dest.address.point));
    if (out.orig.valid && out.orig.address.point != 0) k += kludge_line("FMPT " + std::to_string(out.orig.address.point));
    // A MSGID, REPLY or PID from its subfield, or from a kludge subfield standing in for it.
    for (const auto& [id, keyword] : {std::pair{JAM_SF_MSGID, "MSGID: "}, std::pair{JAM_SF_REPLY, "REPLY: "},
                                      std::pair{JAM_SF_PID, "PID: "}}) {
        const JamSubfield* own = find_subfield(fields, id);
        const JamSubfield* stand_in = nullptr;
        for (const JamSubfield& f : fields)
            if (!stand_in && stands_for(f) == id) stand_in = &f;
        if (own) k += kludge_line(keyword + one_line(own->data));
        else if (stand_in) k += kludge_line(one_line(stand_in->data));
    }
    const std::string flags = flags_value(message);
    if (!flags.empty()) k += kludge_line("FLAGS " + flags);

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const JamSubfield& field = fields[i];
        if (field.id == JAM_SF_KLUDGE && !is_via_kludge(field) && stands_for(field) < 0)
            out.head.push_back({kludge_line(one_line(field.data)), i});
        else if (field.id == JAM_SF_TIME_ZONE)
            out.head.push_back({kludge_line("TZUTC: " + one_line(field.data)), i});
        else if (field.id == JAM_SF_SEEN_BY)
            out.tail_other.push_back({"SEEN-BY: " + one_line(field.data) + "\r", i});
        else if (field.id == JAM_SF_PATH)
            out.tail_other.push_back({kludge_line("PATH: " + one_line(field.data)), i});
        else if (is_via_kludge(field))
            out.vias.push_back({kludge_line(one_line(field.data)), i});
        else if (field.id == JAM_SF_TRACE) {
            const std::string& data = field.data;
            bool stamped = data.size() >= 14;
            for (std::size_t c = 0; stamped && c < 14; ++c) stamped = data[c] >= '0' && data[c] <= '9';
            out.vias.push_back({kludge_line(stamped ? "Via " + one_line(data.substr(14)) + " @" + data.substr(0, 8) +
                                                          "." + data.substr(8, 6)
                                                    : "Via " + one_line(data)),
                                i});
        }
    }
    // A NUL would end the stored message's text; the pass reads one inside a text as
    // a CR, so that is what the text shows it as.
    out.text = message.text;
    for (char& c : out.text)
        if (c == '\0') c = '\r';
    const bool lines_follow = !out.tail_other.empty() || !out.vias.empty();
    if (lines_follow && !out.text.empty() && out.text.back() != '\r' && out.text.back() != '\n') out.text += '\r';
    return out;
}

} // namespace jam_layout

FtsMessage fts_from_jam(const JamMessage& message) {
    const jam_layout::Layout layout = jam_layout::make_layout(message);
    FtsMessage out;
    out.header = layout.header;
    out.text = layout.kludges;
    for (const auto& line : layout.head) out.text += line.line;
    out.text += layout.text;
    for (const auto& line : layout.tail_other) out.text += line.line;
    for (const auto& line : layout.vias) out.text += line.line;
    out.text += '\0';
    return out;
}

std::string fts_bytes(const FtsMessage& message) {
    std::string bytes(MSG_HEADER_SIZE, '\0');
    header_to_bytes(message.header, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes + message.text;
}

FtsMessage fts_from_bytes(std::string_view bytes) {
    FtsMessage out;
    if (bytes.size() < MSG_HEADER_SIZE) return out;
    out.header = header_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    out.text.assign(bytes.substr(MSG_HEADER_SIZE));
    return out;
}

} // namespace kesp
