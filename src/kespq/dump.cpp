// kespq -m FILE.msg...: a stored message in readable form, and what kesp would
// decide for it.
//
// The report has six parts: the header fields (the fill bytes as the zone and point
// words that tossers keep there), the attributes by name, every kludge
// line (each SOH up to its line end), this system's Via line when the text holds one,
// the text with its control characters made visible, and kesp's decision. The
// decision is computed by kesp's own reading, resolution and checks on a copy of the
// file in a temporary folder that stands in for the netmail folder; the actions on
// problems (returns, warnings, locking) are not run. The original is only read: its
// contents, its times and its attribute stay as they were.
#include "kespq/dump.hpp"

#include <cstdio>
#include <filesystem>
#include <random>

#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "kespq/index.hpp"
#include "kespq/kespq.hpp"
#include "kespq/text.hpp"
#include "msg/addresses.hpp"
#include "msg/addrwords.hpp"
#include "msg/checks.hpp"
#include "msg/display.hpp"
#include "msg/folder_store.hpp"
#include "msg/jam_base.hpp"
#include "msg/jam_message.hpp"
#include "msg/kludge.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/scan.hpp"
#include "msg/text.hpp"
#include "msg/via.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {
namespace {

struct AttributeName {
    std::uint16_t bit;
    const char* name;
};

const AttributeName ATTRIBUTE_NAMES[] = {
    {ATTR_PRIVATE, "Private"},       {ATTR_CRASH, "Crash"},
    {ATTR_RECD, "Recd"},             {ATTR_SENT, "Sent"},
    {ATTR_FILE_ATTACHED, "FileAttached"}, {ATTR_IN_TRANSIT, "InTransit"},
    {ATTR_ORPHAN, "Orphan"},         {ATTR_KILL_SENT, "KillSent"},
    {ATTR_LOCAL, "Local"},           {ATTR_HOLD, "HoldForPickup"},
    {0x0400, "(bit 10)"},            {ATTR_FILE_REQUEST, "FileRequest"},
    {ATTR_RETURN_RECEIPT, "ReturnReceiptRequest"}, {ATTR_IS_RECEIPT, "IsReturnReceipt"},
    {ATTR_AUDIT_REQUEST, "AuditRequest"}, {ATTR_FILE_UPDATE, "FileUpdateReq"},
};

struct ProblemName {
    std::uint16_t bit;
    const char* name;
    const char* meaning;
};

// In the order in which kesp acts on them.
const ProblemName PROBLEM_NAMES[] = {
    {MF_ROUTE_ERROR, "ROUTE_ERROR", "came back after passing this system: kesp locks it"},
    {MF_UNKNOWN_DEST, "UNKNOWN_DEST", "destination not in the nodelist: returned to the sender"},
    {MF_UNKNOWN_USER, "UNKNOWN_USER", "recipient not a user of this system: returned to the sender"},
    {MF_ROUTED_FREQ, "ROUTED_FREQ", "file request routed through this system: returned to the sending sysop"},
    {MF_ATTACH_DENIED, "ATTACH_DENIED",
     "file attach not allowed through this system: attach stripped, the sending sysop warned"},
    {MF_ROUTED_CRASH, "ROUTED_CRASH",
     "crash mail routed through this system: Crash stripped, the sending sysop warned"},
    {MF_ZONE_GATED, "ZONE_GATED", "readdressed to the zone gate: the sending sysop warned, unless no_gate_warn names it"},
    {MF_UNKNOWN_ORIGIN, "UNKNOWN_ORIGIN", "origin not in the nodelist: the recipient warned in the message"},
    {MF_ORIGIN_DOWN, "ORIGIN_DOWN", "origin marked Down or Hold: the recipient warned in the message"},
};

} // namespace

std::string attribute_text(std::uint16_t attribute) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", attribute);
    std::string text = hex;
    for (const AttributeName& a : ATTRIBUTE_NAMES)
        if (attribute & a.bit) text += std::string(" ") + a.name;
    return text;
}

namespace {

std::string net_node(std::uint16_t net, std::uint16_t node) {
    return std::to_string(net) + "/" + std::to_string(node);
}

template <std::size_t N> std::string name_field(const std::array<char, N>& field) {
    return visible_line(field_text(field));
}

void print_field(const char* label, const std::string& value) {
    std::printf("  %-12s %s\n", label, value.c_str());
}

// The eight fill bytes, as the tossers that use them keep zones and points there
// (msg/addrwords.hpp): four u16 little-endian words, dest zone, orig zone, dest point,
// orig point.
std::string fill_words(const std::array<std::uint8_t, 8>& fill) {
    const std::uint8_t* f = fill.data();
    char words[96];
    std::snprintf(words, sizeof words, "dest zone %u, orig zone %u, dest point %u, orig point %u", get_u16(f),
                  get_u16(f + 2), get_u16(f + 4), get_u16(f + 6));
    return words;
}

void print_header(const MsgHeader& h) {
    std::printf("Header\n");
    print_field("from", name_field(h.from_user));
    print_field("to", name_field(h.to_user));
    print_field("subject", name_field(h.subject));
    print_field("date", name_field(h.date_time));
    print_field("orig", net_node(h.orig_net, h.orig_node));
    print_field("dest", net_node(h.dest_net, h.dest_node));
    print_field("times read", std::to_string(h.times_read));
    print_field("cost", std::to_string(h.cost));
    print_field("reply to", std::to_string(h.reply_to));
    print_field("next reply", std::to_string(h.next_reply));
    print_field("fill", fill_words(h.fill));
    print_field("attribute", attribute_text(h.attribute));
}

// From an SOH to the end of its line (CR, soft CR, NUL) or of the text.
std::string kludge_at(const std::string& text, std::size_t at) {
    std::size_t end = text.find_first_of(std::string("\r\x8d\0", 3), at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void print_kludges(const std::string& text) {
    std::printf("Kludge lines\n");
    bool any = false;
    for (std::size_t at = text.find('\x01'); at != std::string::npos; at = text.find('\x01', at + 1)) {
        std::printf("  %s\n", visible_line(kludge_at(text, at)).c_str());
        any = true;
    }
    if (!any) std::printf("  none\n");
}

// This system's Via lines in the text as kesp converts it, in text order. The last is
// the message's own: a message that passed here again (or was taken again with -f)
// carries the earlier ones as text above it.
std::vector<std::string> own_via_lines(const std::string& text) {
    std::vector<std::string> lines;
    if (text.size() > MESSAGE_BUFFER_SIZE) return lines;
    Message m;
    m.text = message_buffer.data();
    std::copy(text.begin(), text.end(), m.text);
    convert_text(m, static_cast<std::uint32_t>(text.size()));
    const std::string converted(reinterpret_cast<const char*>(m.text), m.text_length);
    // kesp's search gives the first; it is asked again from the line after each one.
    for (std::uint32_t from = 0; from < m.text_length;) {
        Message rest;
        rest.text = m.text + from;
        rest.text_length = m.text_length - from;
        const std::optional<std::uint32_t> at = find_own_via(rest);
        if (!at) break;
        lines.push_back(kludge_at(converted, from + *at));
        from = next_line(m, from + *at);
    }
    return lines;
}

// The message's own Via line: the last of this system's Via lines in the text.
void print_own_via(const std::string& text) {
    std::printf("Own Via line\n");
    const std::vector<std::string> vias = own_via_lines(text);
    if (vias.empty()) std::printf("  none\n");
    else std::printf("  %s\n", visible_line(vias.back()).c_str());
    if (vias.size() > 1) std::printf("  (the last of %zu Via lines of this system in the text)\n", vias.size());
}

// A fresh folder for the copy, removed again by its destructor.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder() {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            std::filesystem::path candidate = base / ("kespq-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error)) path = candidate;
        }
    }
    ~ScratchFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

void print_decision_lines(Message& m) {
    print_field("origin", format_address(m.orig));
    print_field("destination", format_address(m.dest));
    if (m.dest_aka < settings.akas.size()) print_field("own aka", format_address(settings.akas[m.dest_aka]));
    const std::uint16_t problems = m.entry.status & static_cast<std::uint16_t>(~MF_READ_ONLY);
    if (problems == 0) {
        print_field("problems", "none: kesp rewrites it with its repairs and its Via line");
    } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", problems);
        print_field("problems", hex);
        for (const ProblemName& p : PROBLEM_NAMES)
            if (problems & p.bit) std::printf("    %-15s %s\n", p.name, p.meaning);
    }
    print_field("header", "orig " + net_node(m.header.orig_net, m.header.orig_node) + ", dest " +
                              net_node(m.header.dest_net, m.header.dest_node));
    // Words that named the addresses as read are brought up to date when kesp writes.
    update_address_words(m);
    print_field("fill", fill_words(m.header.fill));
    print_field("attribute", attribute_text(m.header.attribute));
    char line[128];
    if (m.intl.dest_zone != 0) {
        std::snprintf(line, sizeof line, "%u:%u/%u %u:%u/%u", m.intl.dest_zone, m.intl.dest_net,
                      m.intl.dest_node, m.intl.orig_zone, m.intl.orig_net, m.intl.orig_node);
        print_field("INTL", line);
    }
    if (m.topt > 0) print_field("TOPT", std::to_string(m.topt));
    if (m.fmpt > 0) print_field("FMPT", std::to_string(m.fmpt));
    if (!m.msgid_address.empty()) {
        std::snprintf(line, sizeof line, " %08lx", static_cast<unsigned long>(m.msgid_serial));
        print_field("MSGID", visible_line(m.msgid_address) + line);
    }
    if (!m.domain_line.empty()) {
        std::string domain = m.domain_line.substr(1);
        if (!domain.empty() && domain.back() == '\r') domain.pop_back();
        print_field("DOMAIN", visible_line(domain));
    }
}

// kesp's reading, resolution and checks on a copy of `bytes`.
void print_decision(const std::string& name, const std::string& bytes) {
    std::printf("What kesp would decide\n");
    ScratchFolder scratch;
    std::uint32_t number = leading_number(name);
    if (number == 0) number = 1;
    const std::string copy_name = std::to_string(number) + ".msg";
    HostFile copy;
    if (scratch.path.empty() ||
        !file_open_host(copy, (scratch.path / copy_name).string(), OPEN_CREATE, SHARE_DENY_NONE) ||
        !file_write(copy, bytes.data(), bytes.size())) {
        std::printf("  (no temporary copy could be made)\n");
        return;
    }
    file_close(copy);

    // The copy's folder stands in for the netmail folder; the message goes the pass's
    // road up to its checks.
    FolderStore store(scratch.path.string());
    Message m;
    m.text = message_buffer.data();
    m.entry.number = number;
    m.entry.file_name = copy_name;
    const bool handed_on = read_msg(store, m);
    if (handed_on) {
        resolve_addresses(m);
        run_checks(m);
        force_intl(m);
        store.leave_alone(m);
    }

    if (m.entry.status & MF_CORRUPT)
        print_field("outcome", "shorter than a header: left alone as corrupt");
    else if (!handed_on)
        print_field("outcome", (m.header.attribute & ATTR_SENT)
                                   ? "Sent attribute set: left alone"
                                   : !own_via_lines(bytes.substr(MSG_HEADER_SIZE)).empty()
                                         ? "already carries this system's Via line: left alone (kesp -f takes it)"
                                         : "text too long to be rewritten whole: left alone");
    else
        print_decision_lines(m);
}

// One message; false when its file cannot be read.
bool dump_message(const std::string& file) {
    HostFile original;
    // The reason follows the host path: "locked by another program" when kesp holds it
    // (or another program does), else what the system said or what stands there.
    if (!file_open(original, file, OPEN_READ, SHARE_DENY_WRITE)) {
        std::printf("%s: can't read (%s)\n\n", file.c_str(), open_failure_text().c_str());
        return false;
    }
    const std::int64_t size = file_size(original);
    std::string bytes(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    const long got = file_read(original, bytes.data(), bytes.size());
    if (got < 0) {
        const std::string reason = system_failure_text(file);
        std::printf("%s: can't read (%s)\n\n", file.c_str(), reason.c_str());
        return false;
    }
    file_close(original);
    bytes.resize(static_cast<std::size_t>(got));
    const bool read_only = is_read_only(file);

    std::printf("Message %s (%zu bytes%s)\n", file.c_str(), bytes.size(), read_only ? ", read-only" : "");
    if (bytes.size() >= MSG_HEADER_SIZE) {
        print_header(header_from_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data())));
        const std::string text = bytes.substr(MSG_HEADER_SIZE);
        print_kludges(text);
        print_own_via(text);
        std::printf("Text (%zu bytes)\n%s", text.size(), visible_text(text, "  ").c_str());
    } else {
        std::printf("  shorter than a header of %zu bytes\n", MSG_HEADER_SIZE);
    }
    print_decision(base_name(file), bytes);
    std::printf("\n");
    return true;
}

// Whether an operand names a message of the JAM area by its number.
bool jam_number(const std::string& operand, std::uint32_t& number) {
    if (!settings.jam_path || operand.empty() || operand.size() > 10) return false;
    std::uint64_t value = 0;
    for (char c : operand) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFull) return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

void print_subfields(const JamMessage& message) {
    std::printf("JAM subfields\n");
    if (message.subfields.empty()) std::printf("  none\n");
    for (const JamSubfield& f : message.subfields)
        std::printf("  %-5u %s\n", static_cast<unsigned>(f.id), visible_line(f.data).c_str());
}

// Message `number` of the JAM area: its JAM header and subfields, then the stored
// form kesp reads it as, and kesp's decision on that form. The base is only read.
bool dump_jam_message(JamBase& base, std::uint32_t number) {
    const std::string name = base.name + " #" + std::to_string(number);
    JamRead read;
    std::string error;
    const JamResult result = jam_read_message(base, number, read, error);
    if (result == JAM_NO_MESSAGE) {
        std::printf("Message %s: no such message in the area\n\n", name.c_str());
        return false;
    }
    if (result != JAM_OK) {
        std::printf("Message %s: %s\n", name.c_str(), error.c_str());
        std::printf("What kesp would decide\n");
        print_field("outcome", result == JAM_DAMAGED ? "damaged: left alone as corrupt, named in the log"
                                                     : "cannot be read: the run ends");
        std::printf("\n");
        return false;
    }
    const JamFixedHeader& h = read.message.header;
    char attribute[16];
    std::snprintf(attribute, sizeof attribute, "0x%08X", h.attribute);
    std::printf("Message %s (JAM, header %u bytes, text %u bytes%s)\n", name.c_str(), read.header_size, h.text_length,
                (h.attribute & JAM_ATTR_LOCKED) ? ", locked" : "");
    print_field("JAM attribute", attribute);
    print_subfields(read.message);
    const FtsMessage fts = fts_from_jam(read.message);
    const std::string bytes = fts_bytes(fts);
    std::printf("As the stored message kesp reads\n");
    print_header(fts.header);
    const std::string text = bytes.substr(MSG_HEADER_SIZE);
    print_kludges(text);
    print_own_via(text);
    std::printf("Text (%zu bytes)\n%s", text.size(), visible_text(text, "  ").c_str());
    if (h.attribute & JAM_ATTR_DELETED) {
        std::printf("What kesp would decide\n");
        print_field("outcome", "deleted: passed over");
    } else {
        print_decision(std::to_string(number) + ".msg", bytes);
    }
    std::printf("\n");
    return true;
}

} // namespace

int kespq_dump(const std::vector<std::string>& files) {
    if (!prepare_node_index()) return KESPQ_USAGE;
    if (!make_vias()) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "make_vias: no memory");
    }
    int code = KESPQ_OK;
    JamBase base;
    bool base_open = false;
    for (const std::string& file : files) {
        std::uint32_t number = 0;
        if (!jam_number(file, number)) {
            if (!dump_message(file)) code = KESPQ_NOT_ALL;
            continue;
        }
        std::string error;
        if (!base_open && !(base_open = jam_open(base, *settings.jam_path, false, error))) {
            std::printf("JAM netmail base %s: can't read (%s)\n\n", host_path(*settings.jam_path).c_str(), error.c_str());
            code = KESPQ_NOT_ALL;
            continue;
        }
        if (!dump_jam_message(base, number)) code = KESPQ_NOT_ALL;
    }
    jam_close(base);
    return code;
}

} // namespace kesp
