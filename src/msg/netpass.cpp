// The netmail pass: the work list of new messages, one message after the other through
// reading, checks and actions or the plain rewrite, the bad-mail copies, the marker
// and the run counters.
#include "msg/netpass.hpp"

#include <cstring>
#include <new>
#include <vector>

#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "host/system.hpp"
#include "msg/actions.hpp"
#include "msg/compose.hpp"
#include "msg/display.hpp"
#include "msg/msgread.hpp"
#include "msg/msgwrite.hpp"
#include "msg/returns.hpp"
#include "msg/scan.hpp"
#include "msg/store.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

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
    for (const DirEntry& found : message_files(*settings.netmail_path)) {
        std::int64_t time = entry_time(found);
        if (settings.reprocess == 0 && time < since) {
            ++run_counters.total;
            ++run_counters.skipped;
            continue;
        }
        MsgEntry entry;
        entry.number = leading_number(found.name);
        entry.file_time = time;
        entry.status = (found.attrib & DOS_ATTR_READ_ONLY) ? MF_READ_ONLY : 0;
        entry.file_name = found.name;
        try {
            work_list.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            fail_run(FAIL_LOGGED, "process_net: no memory");
        }
    }
}

// A bad-mail folder that cannot take copies, shown once per run.
bool bad_mail_reported = false;

void report_bad_mail_folder(int error) {
    if (bad_mail_reported) return;
    bad_mail_reported = true;
    const char* folder = settings.bad_mail_path->c_str();
    show_error("Can't use bad-mail folder %s: %s", folder, std::strerror(error));
    log_line_now('!', "Can't use bad-mail folder %s: %s", folder, std::strerror(error));
}

// One message's road: read_msg opens and reads it and, for a message to be worked on,
// settles its addresses and runs the delivery checks (resolve_addresses, which ends in
// run_checks); here it is then shown and logged, and either rewritten as it is or, with
// a problem bit, copied to the bad-mail folder and handed to act_on_problems. All it
// writes reaches the disk in the order finish_message keeps, and the log lines about
// it are held back until then: a failed write ends the run, the message as it was.
void handle_message(const MsgEntry& work_entry) {
    if (check_window == 0) open_check_window();
    win_printf("\rProcessing message <\eI%3u.msg\eI>", work_entry.number);

    Message fresh;
    fresh.text = message_buffer.data();
    fresh.entry = work_entry;
    message = std::move(fresh);
    MsgEntry& entry = message.entry;
    const bool was_read_only = entry.status & MF_READ_ONLY;
    hold_log_lines();
    read_msg(message);
    if (entry.status & MF_SKIP) {
        // Already sent, already carrying one of our Via lines, or too long to be
        // rewritten whole: passed over (read_msg has closed it, read-only again).
        write_held_log_lines();
        ++run_counters.skipped;
        return;
    }
    if (entry.status & MF_CORRUPT) {
        write_held_log_lines();
        return;
    }
    make_msg_texts(message);
    show_message_lines(message);
    log_message_lines(message);

    const std::string path = message.path;
    begin_message(base_name(path));
    if (entry.status & ~MF_READ_ONLY) {
        if (settings.bad_mail_path) write_bad_mail_copy(message);
        ++run_counters.errors;
        act_on_problems(message);
    } else {
        write_msg(message, nullptr, nullptr);
        if (entry.status & MF_READ_ONLY) set_read_only(path, true);
    }
    if (!finish_message(message)) {
        // The message stays as it was (read-only again when it was), and so does the
        // marker: the next run takes it and the messages after it again.
        if (was_read_only) set_read_only(path, true);
        drop_new_marker();
        end_run(1);
    }
}

} // namespace

void process_net() {
    // The next marker takes its time now, before the folder is listed: mail stored from
    // here on is new to the next run.
    if (!open_netmail_folder()) {
        check_netmail_folder();   // says why, and ends the run
        return;
    }
    const bool marker_started = start_marker();
    list_netmail_folder();
    next_netmail_number = next_msg_number(*settings.netmail_path);
    if (next_netmail_number <= 1) {
        // No numbered message: no pass, and the marker stays as it was.
        forget_netmail_listing();
        if (marker_started) drop_new_marker();
        return;
    }
    std::int64_t since = marker_time();
    run_counters = RunCounters{};
    work_list.clear();
    bad_mail_reported = false;
    if (settings.bad_mail_path) {
        if (int error = folder_error(*settings.bad_mail_path)) report_bad_mail_folder(error);
    }
    finish_interrupted_files();
    scan_folder(since);
    drop_netmail_entries();

    // A stop asked for by SIGTERM or SIGHUP takes effect between two messages, never
    // half-way through one; the marker then stays as it was, so that the next run
    // takes the same messages again.
    hold_signals();
    for (MsgEntry& entry : work_list) {
        handle_message(entry);
        ++run_counters.total;
        stop_if_asked();
    }
    const bool marker_renewed = marker_started && renew_marker();
    forget_netmail_listing();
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
    if (!marker_renewed) {
        // Every message is done, but the next run cannot tell them from new ones: it
        // reads them all again (and passes over what carries our Via line).
        fail_run(FAIL_LOGGED, "process_net: can't renew marker: %s (%s)", marker_path().c_str(),
                 marker_failure_text().c_str());
    }
}

void write_bad_mail_copy(const Message& m) {
    int folder_unusable = 0;
    if (!bad_mail_reported &&
        write_new_file(*settings.bad_mail_path, TEMP_BAD_MAIL, next_badmail_number, "write_bad_mail_copy",
                       base_name(m.path), bad_mail_copy_bytes(m), &folder_unusable))
        return;
    if (message_failed()) return;
    if (folder_unusable) report_bad_mail_folder(folder_unusable);
    log_line('!', "#%u - No bad-mail copy made", m.entry.number);
}

void reset_msg_state() {
    if (message.handle.is_open()) file_close(message.handle);
    message = Message{};
    check_window = 0;
    next_netmail_number = 1;
    next_badmail_number = 1;
    work_list.clear();
    run_counters = RunCounters{};
    bad_mail_reported = false;
    reset_serials();
    reset_msgwrite_state();
    reset_scan_state();
}

} // namespace kesp
