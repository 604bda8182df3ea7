// The netmail pass: the work list of new messages, one message after the other through
// reading, checks and actions or the plain rewrite, the bad-mail copies, the marker
// and the run counters.
#include "msg/netpass.hpp"

#include <new>
#include <vector>

#include "driver/buffer.hpp"
#include "driver/output.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/screen.hpp"
#include "host/system.hpp"
#include "msg/actions.hpp"
#include "msg/display.hpp"
#include "msg/msgread.hpp"
#include "msg/msgwrite.hpp"
#include "msg/scan.hpp"

namespace kesp {

std::uint32_t next_netmail_number = 1;
std::uint32_t next_badmail_number = 1;

namespace {

struct RunCounters {
    std::uint16_t total = 0;
    std::uint16_t skipped = 0;
    std::uint16_t errors = 0;
};
RunCounters run_counters;

std::vector<MsgEntry> work_list;

// Every numbered file new since the marker (or every one in reprocess mode), in the
// order the directory search gives them. Older files are counted as skipped here.
void scan_folder(std::int64_t since) {
    for (const DirEntry& found : find_files(*settings.netmail_path + "\\*.msg")) {
        if (found.name.empty() || found.name[0] < '0' || found.name[0] > '9') continue;
        std::int64_t time = entry_time(found);
        if (settings.reprocess == 0 && time < since) {
            ++run_counters.total;
            ++run_counters.skipped;
            continue;
        }
        MsgEntry entry;
        entry.number = leading_number(found.name);
        entry.file_time = time;
        entry.status = (found.attrib & ATTR_READ_ONLY) ? MF_READ_ONLY : 0;
        entry.file_name = found.name;
        try {
            work_list.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            fail_run(FAIL_LOGGED, "process_net: no memory");
        }
    }
}

// One message's road: read_msg opens and reads it and, for a message to be worked on,
// settles its addresses and runs the delivery checks (resolve_addresses, which ends in
// run_checks); here it is then shown and logged, and either rewritten as it is or, with
// a problem bit, copied to the bad-mail folder and handed to act_on_problems.
void handle_message(MsgEntry& entry) {
    if (check_window == 0) open_check_window();
    win_printf("\rProcessing message <\eI%3u.msg\eI>", entry.number);

    message.entry = &entry;
    read_msg(entry);
    if (entry.status & MF_SKIP) {
        // Already sent, already carrying one of our Via lines, or too long to be
        // rewritten whole: passed over (read_msg has closed it, read-only again).
        ++run_counters.skipped;
        return;
    }
    make_msg_texts();
    if (entry.status & MF_CORRUPT) return;
    show_message_lines(entry);
    log_message_lines(entry);

    if (entry.status & ~MF_READ_ONLY) {
        if (settings.bad_mail_path) write_bad_mail_copy();
        ++run_counters.errors;
        act_on_problems(entry);
    } else {
        std::string path = message.path;
        write_msg(nullptr, nullptr);
        if (entry.status & MF_READ_ONLY) set_read_only(path, true);
    }
}

} // namespace

void process_net() {
    if (message.text == nullptr) message.text = message_buffer.data();
    std::int64_t since = marker_time();
    run_counters = RunCounters{};
    work_list.clear();
    scan_folder(since);

    // A stop asked for by SIGTERM or SIGHUP takes effect between two messages, never
    // half-way through one; the marker then stays as it was, so that the next run
    // takes the same messages again.
    hold_signals();
    for (MsgEntry& entry : work_list) {
        handle_message(entry);
        ++run_counters.total;
        stop_if_asked();
    }
    renew_marker(since);
    release_signals();
    if (check_window != 0) {
        close_window();
        check_window = 0;
        add_shadow(0x08);
    }
    if (run_counters.total != 0 && run_counters.total != run_counters.skipped)
        log_line('%', "Processed: %u Skipped: %u Error: %u",
                 static_cast<unsigned>(run_counters.total - run_counters.skipped),
                 static_cast<unsigned>(run_counters.skipped),
                 static_cast<unsigned>(run_counters.errors));
}

void write_bad_mail_copy() {
    HostFile copy;
    const std::uint32_t first = next_badmail_number;
    if (create_message_file(*settings.bad_mail_path, next_badmail_number, copy).empty()) {
        const std::uint32_t failed = next_badmail_number > first ? next_badmail_number - 1 : first;
        report_not_created("write_bad_mail_copy", message_path(*settings.bad_mail_path, failed));
        return;
    }
    std::uint8_t header[MSG_HEADER_SIZE];
    header_to_bytes(message.header_as_read, header);
    static const std::uint8_t ending[3] = {'\r', '\n', '\0'};
    file_write(copy, header, sizeof header);
    file_write(copy, message.text, message.text_length);
    file_write(copy, ending, sizeof ending);
    file_close(copy);
}

void reset_msg_state() {
    if (message.handle.is_open()) file_close(message.handle);
    message = Message{};
    msg_texts = MsgTexts{};
    check_window = 0;
    next_netmail_number = 1;
    next_badmail_number = 1;
    work_list.clear();
    run_counters = RunCounters{};
}

} // namespace kesp
