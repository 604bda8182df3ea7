// read_msg and the scan of a message text.
#include "msg/msgread.hpp"

#include <cstring>
#include <string_view>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "msg/addresses.hpp"
#include "msg/addrwords.hpp"
#include "msg/kludge.hpp"
#include "msg/scan.hpp"
#include "msg/via.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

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

std::string_view text_view() {
    return std::string_view(reinterpret_cast<const char*>(message.text), message.text_length);
}

// Cuts the recognised kludge lines out of the text, parsing each, and records the rest
// as pieces in text order. The number of pieces has no limit, so no text is lost.
void scan_kludges() {
    const std::uint8_t* text = message.text;
    const std::uint32_t end = message.text_length;
    std::uint32_t search = 0;
    std::uint32_t piece_start = 0;
    while (search < end) {
        const void* soh = std::memchr(text + search, '\x01', end - search);
        if (!soh) break;
        auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(soh) - text);
        KludgeKind kind = kludge_kind(at);
        if (kind == KLUDGE_NONE) {
            search = at + 1;
            continue;
        }
        if (at != piece_start) message.pieces.push_back({piece_start, at - piece_start});
        parse_kludge(kind, at);
        search = next_line(at);
        piece_start = search;
    }
    if (piece_start < end) message.pieces.push_back({piece_start, end - piece_start});
    if (!message.pieces.empty()) {
        TextPiece& last = message.pieces.back();
        while (last.length > 1 && trailing_byte(text[last.position + last.length - 1])) --last.length;
    }
}

// Closes a message the run leaves alone; a read-only file gets its attribute back.
void leave_alone(const MsgEntry& entry) {
    file_close(message.handle);
    if (entry.status & MF_READ_ONLY) set_read_only(message.path, true);
}

void log_debug_lines() {
    const MsgHeader& h = message.header;
    log_line('~', "Header To: %u/%u, From: %u/%u", h.dest_net, h.dest_node, h.orig_net, h.orig_node);
    const IntlAddresses& i = message.intl;
    if (i.dest_zone != 0)
        log_line('~', "INTL To: %u:%u/%u, From: %u:%u/%u", i.dest_zone, i.dest_net, i.dest_node,
                 i.orig_zone, i.orig_net, i.orig_node);
    if (!message.domain_line.empty()) {
        // Without its SOH and its CR, which have no place in a log line.
        std::string line = message.domain_line.substr(1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        log_line('~', "%s", line.c_str());
    }
}

} // namespace

void reset_message() {
    message.pieces.clear();
    message.fmpt = -1;
    message.topt = -1;
    message.intl = IntlAddresses{};
    message.msgid_address.clear();
    message.reply_address.clear();
    message.pid.clear();
    message.flags_value.clear();
    message.domain_line.clear();
    message.tail_line_1.clear();
    message.tail_line_2.clear();
}

TextRead read_text() {
    std::uint8_t* text = message.text;
    message.text_length = 0;
    text[0] = '\0';
    reset_message();
    // One byte more than the buffer's text room shows a text that does not fit.
    return take_text(file_read(message.handle, text, MESSAGE_BUFFER_SIZE + 1));
}

TextRead take_text(long got) {
    std::uint8_t* text = message.text;
    if (got < 0) {
        text[0] = '\0';
        return TEXT_READ_ERROR;
    }
    if (static_cast<std::size_t>(got) > MESSAGE_BUFFER_SIZE) {
        // A full buffer followed by nothing but the terminating NUL still fits.
        std::uint8_t extra;
        if (text[MESSAGE_BUFFER_SIZE] != '\0' || file_read(message.handle, &extra, 1) != 0) {
            text[0] = '\0';
            return TEXT_TOO_LONG;
        }
        got = static_cast<long>(MESSAGE_BUFFER_SIZE);
    }
    convert_text(static_cast<std::uint32_t>(got));
    return TEXT_OK;
}

void convert_text(std::uint32_t length) {
    std::uint8_t* text = message.text;
    for (std::uint32_t i = 0; i < length; ++i)
        if (text[i] == '\0') text[i] = '\r';
    while (length > 0 && trailing_byte(text[length - 1])) --length;
    text[length] = '\0';
    message.text_length = length;
    reset_message();
    scan_kludges();
    note_address_words();
}

std::optional<std::uint32_t> find_own_via(MsgEntry& entry) {
    std::string_view text = text_view();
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
                entry.status |= MF_SKIP;
                return static_cast<std::uint32_t>(at);
            }
        }
    }
    return std::nullopt;
}

void check_route_error(MsgEntry& entry, std::uint32_t via_position) {
    std::string_view text = text_view();
    if (text.find("\x01Route error detected") != std::string_view::npos) return;
    for (std::uint32_t start = next_line(via_position); start < message.text_length;
         start = next_line(start)) {
        std::uint32_t end = start;
        while (end < message.text_length && message.text[end] != '\r' && message.text[end] != 0x8D) ++end;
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
            entry.status |= MF_ROUTE_ERROR;
            return;
        }
    }
}

std::vector<DirEntry> message_files(const std::string& folder) {
    std::vector<DirEntry> files;
    // During the pass the netmail folder's listing serves, as for every search there.
    const bool listed = netmail_listed() && strip_backslash(folder) == strip_backslash(settings.netmail_path.value_or(""));
    for (DirEntry& found : listed ? netmail_entries("*.msg") : find_entries(strip_backslash(folder) + "\\*.msg")) {
        if (found.name.empty() || found.name[0] < '0' || found.name[0] > '9') continue;
        // Another account that may write to the folder could have put a link here to a
        // file elsewhere: rewriting it would change that file. Such entries stay as
        // they are and are named in the log.
        if (found.kind != ENTRY_REGULAR) {
            log_line('!', "process_net: left alone: %s (%s)", found.name.c_str(), entry_kind_text(found.kind));
        } else if (found.hard_links > 1) {
            log_line('!', "process_net: left alone: %s (more than one hard link)", found.name.c_str());
        } else {
            files.push_back(std::move(found));
        }
    }
    return files;
}

void read_msg(MsgEntry& entry) {
    message.entry = &entry;
    const std::string folder = settings.netmail_path.value_or("");
    // The name the folder scan found: "0012.msg" is opened as such, not as "12.msg".
    message.path = entry.file_name.empty() ? message_path(folder, entry.number)
                                           : strip_backslash(folder) + "\\" + entry.file_name;
    const std::string name = base_name(message.path);

    if ((entry.status & MF_READ_ONLY) && !set_read_only(message.path, false))
        fail_run(FAIL_LOGGED, "read_msg: can't unlock: %s (%s)", name.c_str(),
                 system_failure_text(message.path).c_str());
    // During the pass the message is opened in the open netmail folder by the name the
    // scan listed, without its path being looked up again.
    const HostFolder* folder_open_now = netmail_folder();
    const bool opened = folder_open_now && !entry.file_name.empty()
                            ? file_open_host(message.handle, entry.file_name, OPEN_READ_WRITE, SHARE_DENY_ALL,
                                             folder_open_now, &message.file_size)
                            : file_open_host(message.handle, host_path(message.path), OPEN_READ_WRITE,
                                             SHARE_DENY_ALL, nullptr, &message.file_size);
    if (!opened) {
        // A lock held by another program is the share violation of DOS; anything else
        // (permissions, a link put in the file's place since the scan) says what it is.
        const bool locked = last_open_failure() == OPEN_FAILED_LOCKED;
        const std::string reason = open_failure_text();
        if (entry.status & MF_READ_ONLY) set_read_only(message.path, true);
        if (locked) fail_run(FAIL_LOGGED, "read_msg: can't open: %s, share violation ?", name.c_str());
        fail_run(FAIL_LOGGED, "read_msg: can't open: %s (%s)", name.c_str(), reason.c_str());
    }

    // Header and text in one read, for the size the open found.
    std::uint8_t raw[MSG_HEADER_SIZE];
    message.text_length = 0;
    message.text[0] = '\0';
    reset_message();
    const long got = file_read_two(message.handle, raw, MSG_HEADER_SIZE, message.text, MESSAGE_BUFFER_SIZE + 1,
                                   message.file_size);
    if (got < static_cast<long>(MSG_HEADER_SIZE)) {
        message.text[0] = '\0';
        std::string report = "read_msg: corrupt message: " + name;
        win_printf("\r\033I%s\033I", report.c_str());
        log_line('!', "%s", report.c_str());
        entry.status |= MF_CORRUPT;
        leave_alone(entry);
        return;
    }
    message.header = header_from_bytes(raw);
    if (message.header.attribute & ATTR_SENT) {
        entry.status |= MF_SKIP;
        leave_alone(entry);
        return;
    }
    message.header.attribute |= ATTR_PRIVATE;
    message.header_as_read = message.header;

    const std::uint16_t main_zone = settings.akas.empty() ? 0 : settings.akas.front().zone;
    message.dest = {main_zone, message.header.dest_net, message.header.dest_node, 0};
    message.orig = {main_zone, message.header.orig_net, message.header.orig_node, 0};
    message.msgid_origin.point = 0;

    TextRead outcome = take_text(got - static_cast<long>(MSG_HEADER_SIZE));
    if (outcome != TEXT_OK) {
        // Only part of such a text could be written back: the message stays as it is.
        log_line('!', outcome == TEXT_TOO_LONG ? "read_msg: message too long, left alone: %s"
                                               : "read_msg: can't read, left alone: %s",
                 name.c_str());
        entry.status |= MF_SKIP;
        leave_alone(entry);
        return;
    }

    std::optional<std::uint32_t> own_via = find_own_via(entry);
    if (settings.crd && own_via) check_route_error(entry, *own_via);
    if (settings.reprocess || (entry.status & MF_ROUTE_ERROR)) entry.status &= ~MF_SKIP;
    if (entry.status & MF_SKIP) {
        leave_alone(entry);
        return;
    }
    if (settings.debug) log_debug_lines();
    resolve_addresses(entry);
}

} // namespace kesp
