// The actions on a message with problem bits: returns in the message's own file,
// warnings inside the message or as new messages to the sending system's operator,
// stripped attributes with their tail lines, and the lock of a looping message.
// Each action shows its diagnosis in the check window and logs what it did.
#include "msg/actions.hpp"

#include <cstring>
#include <string>

#include "host/files.hpp"
#include "host/screen.hpp"
#include "msg/akas.hpp"
#include "msg/checks.hpp"
#include "msg/display.hpp"
#include "msg/msgwrite.hpp"
#include "msg/returns.hpp"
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

// The message itself is turned into a return to its sender, in its own file.
void return_message(Message& m, const std::optional<WarningText>& text, const std::string& diag) {
    make_return(m);
    write_msg(m, text_of(text), diag.c_str());
}

// A warning to the operator of the sending system, as a new message. False when no
// file could be had for it (new_warning_file has reported that; nothing is written).
bool warn_sysop(Message& m, const std::optional<WarningText>& text, const std::string& diag) {
    if (!new_warning_file(m)) return false;
    make_return(m);
    address_to_sysop(m);
    write_msg(m, text_of(text), diag.c_str());
    return true;
}

// Only a warning that was written is logged as sent.
void log_warning(const Message& m, bool written, const char* what) {
    if (written)
        log_line('!', "#%u - Warning to \"%s\", %s", m.entry.number, field_text(m.header.to_user).c_str(), what);
}

// The message travels on without the attribute that had to be stripped, and the
// operator of its origin is told so by a separate message.
void strip_and_warn(Message& m, const std::string& path, const char* diag_text, const char* tail,
                    const std::optional<WarningText>& text, const char* what) {
    std::string diag = diagnosis(diag_text);
    m.tail_line_1 = tail_line(m, tail);
    origin_step(m);
    if (m.entry.status & MF_READ_ONLY) set_read_only(path, true);
    log_warning(m, warn_sysop(m, text, diag), what);
    m.entry.status = 0;
}

} // namespace

void act_on_problems(Message& m) {
    const std::string path = m.path;
    std::uint16_t& status = m.entry.status;

    if (status & MF_ROUTE_ERROR) {
        // A looping message is locked and stays so: nothing else is done to it, since
        // every other action would write into the file the lock has just finished,
        // or send warnings about mail that is held here.
        lock_message(m);
        set_read_only(path, true);
        return;
    }
    if (status & MF_UNKNOWN_DEST) {
        std::string diag = diagnosis("destination node unknown" + zone_list_note(m.dest));
        return_message(m, settings.bad_destination, diag);
        log_line('!', "#%u - Returned to \"%s\" as undeliverable, unknown node", m.entry.number,
                 field_text(m.header.to_user).c_str());
        status = 0;
    }
    if (status & MF_UNKNOWN_USER) {
        std::string diag = diagnosis("unknown user: " + field_text(m.header.to_user));
        return_message(m, settings.no_user, diag);
        log_line('!', "#%u - Returned, unknown user \"%s\"", m.entry.number,
                 field_text(m.header_as_read.to_user).c_str());
        status = 0;
    }
    if (status & MF_ROUTED_FREQ) {
        std::string diag = diagnosis("routed file request");
        make_return(m);
        address_to_sysop(m);
        write_msg(m, text_of(settings.routed_req), diag.c_str());
        log_line('!', "#%u - Returned to \"%s\", routed file request", m.entry.number,
                 field_text(m.header.to_user).c_str());
        status = 0;
    }
    if (status & MF_ATTACH_DENIED)
        strip_and_warn(m, path, "disallowed file attach", "File attach stripped",
                       settings.routed_file, "routed file attach");
    if (status & MF_ROUTED_CRASH)
        strip_and_warn(m, path, "routed crash-mail", "Crash attribute stripped",
                       settings.routed_crash, "routed crash mail");
    if (status & MF_ZONE_GATED) {
        std::string diag = diagnosis("incorrectly zone-gated");
        m.tail_line_1 = tail_line(m, "Zone gated");
        origin_step(m);
        if (status & MF_READ_ONLY) set_read_only(path, true);
        if (in_address_list(settings.no_gate_warn, m.orig))
            log_line('!', "#%u - Zone gate returned warning suppressed", m.entry.number);
        else
            log_warning(m, warn_sysop(m, settings.bad_gating, diag), "zone gating");
        status = 0;
    }
    if (status != 0) {
        origin_step(m);
        if (status & MF_READ_ONLY) set_read_only(path, true);
    }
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

void origin_step(Message& m) {
    for (const OriginWarning& kind : origin_warnings) {
        if (!(m.entry.status & kind.bit)) continue;
        m.tail_line_2 = tail_line(m, kind.tail);
        std::string diag = diagnosis(kind.diag + zone_list_note(m.orig));
        // The message stays on this system after it has been sent, for the operator.
        if (settings.kill == 0) m.header.attribute &= static_cast<std::uint16_t>(~ATTR_KILL_SENT);
        if (warned_before(m, kind.search)) {
            log_line('!', kind.warned_before_log, m.entry.number);
            write_msg(m, nullptr, nullptr);
        } else {
            write_msg(m, text_of(settings.*kind.text), diag.c_str());
            log_line('!', kind.warning_log, m.entry.number);
        }
        return;
    }
    write_msg(m, nullptr, nullptr);
}

void lock_message(Message& m) {
    m.tail_line_1 = tail_line(m, "Route error detected");
    diagnosis("route error detected");
    m.entry.status |= MF_READ_ONLY;
    m.flags_value = "LOK";
    write_msg(m, nullptr, nullptr);
    log_line('!', "#%u - Route error detected, message locked", m.entry.number);
}

} // namespace kesp
