// The actions on a message with problem bits: returns in the message's own place,
// warnings inside the message or as new messages to the sending system's operator,
// stripped attributes with their tail lines, and the lock of a looping message.
// Each action shows its diagnosis in the check window and logs what it did; what it
// writes goes to the store, within the message's handling.
#include "msg/actions.hpp"

#include <cstring>
#include <string>

#include "host/paths.hpp"
#include "host/screen.hpp"
#include "msg/akas.hpp"
#include "msg/checks.hpp"
#include "msg/compose.hpp"
#include "msg/node_lookup.hpp"
#include "msg/returns.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

constexpr std::size_t DIAG_LIMIT = 127;

std::string diagnosis(std::string text) {
    if (text.size() > DIAG_LIMIT) text.resize(DIAG_LIMIT);
    win_printf("\eI%s\eI\n", text.c_str());
    return text;
}

std::string tail_line(const Message& m, const char* what) {
    return std::string("\r\x01") + what + " at " + m.texts.my_addr;
}

// " in <list>" for the diagnosis of an unknown address: the pointlist for a point of
// an own node that its look-up there did not find (the own pointlist is compiled under
// zone 0xFFFF, net 0, node = the point), else the list that defines the zone.
std::string searched_list_note(const NetAddress& address) {
    if (!settings.has_pointlist || address.point == 0 || !is_own_node(address) ||
        find_node(NetAddress{0xFFFF, 0, address.point, 0}) != nullptr)
        return zone_list_note(address);
    std::string names;
    for (const NodelistSpec& spec : settings.nodelists)
        if (spec.kind == LIST_POINTLIST) names += (names.empty() ? "" : " and ") + base_name(spec.list_file());
    return " in " + names;
}

const WarningText* text_of(const std::optional<WarningText>& text) {
    return text ? &*text : nullptr;
}

// Whether `needle` stands in the text at its very start or right after a line end:
// the tail lines this program appends begin there, on this system or an earlier one.
bool warned_before(const Message& m, const char* needle) {
    const char* text = reinterpret_cast<const char*>(m.text);
    std::size_t length = m.text_length;
    std::size_t size = std::strlen(needle);
    for (std::size_t at = 0; at + size <= length; ++at) {
        if (std::memcmp(text + at, needle, size) != 0) continue;
        // Only the first occurrence decides.
        return at == 0 || text[at - 1] == '\r' || text[at - 1] == '\n';
    }
    return false;
}

// The message itself rewritten as it now stands; `read_only` keeps it locked for the
// mailer afterwards.
void rewrite(MessageStore& store, Message& m, const WarningText* warning, const char* diag, bool read_only) {
    store.rewrite(m, compose_message(m, warning, diag), read_only);
}

// The message itself is turned into a return to its sender, in its own place.
void return_message(MessageStore& store, Message& m, const std::optional<WarningText>& text,
                    const std::string& diag) {
    make_return(m);
    rewrite(store, m, text_of(text), diag.c_str(), false);
}

// A warning to the operator of the sending system, as a new message. False when no
// room could be had for it (the handling has failed; nothing is written).
bool warn_sysop(MessageStore& store, Message& m, const std::optional<WarningText>& text, const std::string& diag) {
    if (!store.open_new_message(m)) return false;
    make_return(m);
    address_to_sysop(m);
    store.add_message(compose_message(m, text_of(text), diag.c_str()));
    return true;
}

// Only a warning that was written is logged as sent.
void log_warning(const Message& m, bool written, const char* what) {
    if (written)
        log_line('!', "#%u - Warning to \"%s\", %s", m.entry.number, field_text(m.header.to_user).c_str(), what);
}

// The message travels on without the attribute that had to be stripped, and the
// operator of its origin is told so by a separate message.
void strip_and_warn(MessageStore& store, Message& m, const char* diag_text, const char* tail,
                    const std::optional<WarningText>& text, const char* what) {
    std::string diag = diagnosis(diag_text);
    m.tail_line_1 = tail_line(m, tail);
    origin_step(store, m);
    log_warning(m, warn_sysop(store, m, text, diag), what);
    m.entry.status = 0;
}

} // namespace

void act_on_problems(MessageStore& store, Message& m) {
    std::uint16_t& status = m.entry.status;

    if (status & MF_ROUTE_ERROR) {
        // A looping message is locked and stays so: nothing else is done to it, since
        // every other action would write into the message the lock has just finished,
        // or send warnings about mail that is held here.
        lock_message(store, m);
        return;
    }
    if (status & MF_UNKNOWN_DEST) {
        std::string diag = diagnosis("destination node unknown" + searched_list_note(m.dest));
        return_message(store, m, settings.bad_destination, diag);
        log_line('!', "#%u - Returned to \"%s\" as undeliverable, unknown node", m.entry.number,
                 field_text(m.header.to_user).c_str());
        status = 0;
    }
    if (status & MF_UNKNOWN_USER) {
        std::string diag = diagnosis("unknown user: " + field_text(m.header.to_user));
        return_message(store, m, settings.no_user, diag);
        log_line('!', "#%u - Returned, unknown user \"%s\"", m.entry.number,
                 field_text(m.header_as_read.to_user).c_str());
        status = 0;
    }
    if (status & MF_ROUTED_FREQ) {
        std::string diag = diagnosis("routed file request");
        make_return(m);
        address_to_sysop(m);
        rewrite(store, m, text_of(settings.routed_req), diag.c_str(), false);
        log_line('!', "#%u - Returned to \"%s\", routed file request", m.entry.number,
                 field_text(m.header.to_user).c_str());
        status = 0;
    }
    if (status & MF_ATTACH_DENIED)
        strip_and_warn(store, m, "disallowed file attach", "File attach stripped", settings.routed_file,
                       "routed file attach");
    if (status & MF_ROUTED_CRASH)
        strip_and_warn(store, m, "routed crash-mail", "Crash attribute stripped", settings.routed_crash,
                       "routed crash mail");
    if (status & MF_ZONE_GATED) {
        std::string diag = diagnosis("incorrectly zone-gated");
        m.tail_line_1 = tail_line(m, "Zone gated");
        origin_step(store, m);
        if (in_address_list(settings.no_gate_warn, m.orig))
            log_line('!', "#%u - Zone gate returned warning suppressed", m.entry.number);
        else
            log_warning(m, warn_sysop(store, m, settings.bad_gating, diag), "zone gating");
        status = 0;
    }
    if (status != 0) origin_step(store, m);
}

namespace {

// The two kinds of questionable origin, in the order they are looked at.
struct OriginWarning {
    std::uint16_t bit;
    const char* tail;          // tail line "\r\x01<tail> at <my_addr>"
    const char* search;        // the same line as an earlier system appended it
    const char* diag;
    const char* warned_before_log;
    const char* warning_log;
    std::optional<WarningText> Settings::*text;
};

const OriginWarning origin_warnings[] = {
    {MF_UNKNOWN_ORIGIN, "Unknown origin", "\x01Unknown origin at", "origin address unknown",
     "#%u - Recipient previously warned of questionable origin",
     "#%u - Recipient warned as questionable origin", &Settings::bad_origin},
    {MF_ORIGIN_DOWN, "Uncertain origin", "\x01Uncertain origin at", "node down",
     "#%u - Recipient previously warned of node down", "#%u - Recipient warned as node down",
     &Settings::down},
};

} // namespace

void origin_step(MessageStore& store, Message& m) {
    // The message travels on, read-only again when it was.
    const bool read_only = m.entry.status & MF_READ_ONLY;
    for (const OriginWarning& kind : origin_warnings) {
        if (!(m.entry.status & kind.bit)) continue;
        m.tail_line_2 = tail_line(m, kind.tail);
        std::string diag = diagnosis(kind.diag + (kind.bit == MF_UNKNOWN_ORIGIN ? searched_list_note(m.orig)
                                                                                 : zone_list_note(m.orig)));
        // The message stays on this system after it has been sent, for the operator.
        if (settings.kill == 0) m.header.attribute &= static_cast<std::uint16_t>(~ATTR_KILL_SENT);
        if (warned_before(m, kind.search)) {
            log_line('!', kind.warned_before_log, m.entry.number);
            rewrite(store, m, nullptr, nullptr, read_only);
        } else {
            rewrite(store, m, text_of(settings.*kind.text), diag.c_str(), read_only);
            log_line('!', kind.warning_log, m.entry.number);
        }
        return;
    }
    rewrite(store, m, nullptr, nullptr, read_only);
}

void lock_message(MessageStore& store, Message& m) {
    m.tail_line_1 = tail_line(m, "Route error detected");
    diagnosis("route error detected");
    m.entry.status |= MF_READ_ONLY;
    m.flags_value = "LOK";
    rewrite(store, m, nullptr, nullptr, true);
    log_line('!', "#%u - Route error detected, message locked", m.entry.number);
}

} // namespace kesp
