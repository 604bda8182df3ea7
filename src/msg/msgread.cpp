// read_msg and the scan of a message text.
#include "msg/msgread.hpp"

#include <cstring>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "msg/addresses.hpp"
#include "msg/checks.hpp"
#include "msg/display.hpp"
#include "msg/text.hpp"
#include "msg/scan.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// Closes a message the run leaves alone; a read-only file gets its attribute back.
void leave_alone(Message& m) {
    file_close(m.handle);
    if (m.entry.status & MF_READ_ONLY) set_read_only(m.path, true);
}

} // namespace

TextRead read_text(HostFile& file, Message& m) {
    std::uint8_t* text = m.text;
    m.text_length = 0;
    text[0] = '\0';
    reset_message(m);
    // One byte more than the buffer's text room shows a text that does not fit.
    return take_text(file, m, file_read(file, text, MESSAGE_BUFFER_SIZE + 1));
}

TextRead take_text(HostFile& file, Message& m, long got) {
    std::uint8_t* text = m.text;
    if (got < 0) {
        text[0] = '\0';
        return TEXT_READ_ERROR;
    }
    if (static_cast<std::size_t>(got) > MESSAGE_BUFFER_SIZE) {
        // A full buffer followed by nothing but the terminating NUL still fits.
        std::uint8_t extra;
        if (text[MESSAGE_BUFFER_SIZE] != '\0' || file_read(file, &extra, 1) != 0) {
            text[0] = '\0';
            return TEXT_TOO_LONG;
        }
        got = static_cast<long>(MESSAGE_BUFFER_SIZE);
    }
    convert_text(m, static_cast<std::uint32_t>(got));
    return TEXT_OK;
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

void read_msg(Message& m) {
    MsgEntry& entry = m.entry;
    const std::string folder = settings.netmail_path.value_or("");
    // The name the folder scan found: "0012.msg" is opened as such, not as "12.msg".
    m.path = entry.file_name.empty() ? message_path(folder, entry.number)
                                     : strip_backslash(folder) + "\\" + entry.file_name;
    const std::string name = base_name(m.path);

    if ((entry.status & MF_READ_ONLY) && !set_read_only(m.path, false))
        fail_run(FAIL_LOGGED, "read_msg: can't unlock: %s (%s)", name.c_str(),
                 system_failure_text(m.path).c_str());
    // During the pass the message is opened in the open netmail folder by the name the
    // scan listed, without its path being looked up again.
    const HostFolder* folder_open_now = netmail_folder();
    const bool opened = folder_open_now && !entry.file_name.empty()
                            ? file_open_host(m.handle, entry.file_name, OPEN_READ_WRITE, SHARE_DENY_ALL,
                                             folder_open_now, &m.file_size)
                            : file_open_host(m.handle, host_path(m.path), OPEN_READ_WRITE,
                                             SHARE_DENY_ALL, nullptr, &m.file_size);
    if (!opened) {
        // A lock held by another program is the share violation of DOS; anything else
        // (permissions, a link put in the file's place since the scan) says what it is.
        const bool locked = last_open_failure() == OPEN_FAILED_LOCKED;
        const std::string reason = open_failure_text();
        if (entry.status & MF_READ_ONLY) set_read_only(m.path, true);
        if (locked) fail_run(FAIL_LOGGED, "read_msg: can't open: %s, share violation ?", name.c_str());
        fail_run(FAIL_LOGGED, "read_msg: can't open: %s (%s)", name.c_str(), reason.c_str());
    }

    // Header and text in one read, for the size the open found.
    std::uint8_t raw[MSG_HEADER_SIZE];
    m.text_length = 0;
    m.text[0] = '\0';
    reset_message(m);
    const long got = file_read_two(m.handle, raw, MSG_HEADER_SIZE, m.text, MESSAGE_BUFFER_SIZE + 1, m.file_size);
    if (got < static_cast<long>(MSG_HEADER_SIZE)) {
        m.text[0] = '\0';
        std::string report = "read_msg: corrupt message: " + name;
        win_printf("\r\033I%s\033I", report.c_str());
        log_line('!', "%s", report.c_str());
        entry.status |= MF_CORRUPT;
        leave_alone(m);
        return;
    }
    m.header = header_from_bytes(raw);
    if (m.header.attribute & ATTR_SENT) {
        entry.status |= MF_SKIP;
        leave_alone(m);
        return;
    }
    take_header(m);

    TextRead outcome = take_text(m.handle, m, got - static_cast<long>(MSG_HEADER_SIZE));
    if (outcome != TEXT_OK) {
        // Only part of such a text could be written back: the message stays as it is.
        log_line('!', outcome == TEXT_TOO_LONG ? "read_msg: message too long, left alone: %s"
                                               : "read_msg: can't read, left alone: %s",
                 name.c_str());
        entry.status |= MF_SKIP;
        leave_alone(m);
        return;
    }

    std::optional<std::uint32_t> own_via = find_own_via(m);
    if (settings.crd && own_via) check_route_error(m, *own_via);
    if (settings.reprocess || (entry.status & MF_ROUTE_ERROR)) entry.status &= ~MF_SKIP;
    if (entry.status & MF_SKIP) {
        leave_alone(m);
        return;
    }
    if (settings.debug) log_debug_lines(m);
    resolve_addresses(m);
    run_checks(m);
    force_intl(m);
}

} // namespace kesp
