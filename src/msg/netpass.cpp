// The netmail pass: the work list of new messages, each taken along its road in turn,
// the bad-mail copies, and the run counters.
#include "msg/netpass.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "host/system.hpp"
#include "msg/actions.hpp"
#include "msg/addresses.hpp"
#include "msg/checks.hpp"
#include "msg/compose.hpp"
#include "msg/display.hpp"
#include "msg/returns.hpp"
#include "msg/text.hpp"
#include "msg/via.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

struct RunCounters {
    std::uint16_t total = 0;     // every numbered message looked at
    std::uint16_t skipped = 0;   // passed over: older than the marker, sent, handled before
    std::uint16_t errors = 0;    // handed to the actions
};

// The pass in progress.
struct Pass {
    MessageStore& store;
    RunCounters counters;
    int check_window = 0;             // 0 until the first message opens it
    bool bad_mail_reported = false;   // the bad-mail folder found unusable, and shown
};

// A bad-mail folder that cannot take copies, shown once per run.
void report_bad_mail_folder(Pass& pass, int error) {
    if (pass.bad_mail_reported) return;
    pass.bad_mail_reported = true;
    const char* folder = settings.bad_mail_path->c_str();
    show_error("Can't use bad-mail folder %s: %s", folder, std::strerror(error));
    log_line_now('!', "Can't use bad-mail folder %s: %s", folder, std::strerror(error));
}

// The bad-mail copy of a message with a problem. A bad-mail folder that does not exist
// or cannot take files is shown once per run; every message whose copy it could not
// take is logged as "#<n> - No bad-mail copy made" and its handling goes on. Any other
// failure (a full disk) fails the message's handling.
void copy_to_bad_mail(Pass& pass, const Message& m) {
    int folder_error = 0;
    const CopyOutcome copied = pass.bad_mail_reported ? COPY_FOLDER_UNUSABLE : pass.store.copy_to_bad_mail(m, folder_error);
    if (copied != COPY_FOLDER_UNUSABLE) return;
    if (folder_error) report_bad_mail_folder(pass, folder_error);
    log_line('!', "#%u - No bad-mail copy made", m.entry.number);
}

// A message's handling failed: the message stays as it was, and so does the marker, so
// that the next run takes it and the messages after it again.
[[noreturn]] void give_up(MessageStore& store, const std::string& report) {
    drop_held_log_lines();
    show_error("%s", report.c_str());
    log_line('!', "%s", report.c_str());
    std::string ignored;
    store.end_pass(false, ignored);
    end_run(1);
}

// One message's road, each step called here in turn (see netpass.hpp). The log lines
// about the message are held back until everything they tell of is in the store.
void handle_message(Pass& pass, const MsgEntry& entry) {
    MessageStore& store = pass.store;
    if (pass.check_window == 0) pass.check_window = open_check_window();
    win_printf("\rProcessing message <\eI%3u.msg\eI>", entry.number);
    hold_log_lines();

    Message m;
    m.entry = entry;
    m.text = message_buffer.data();
    // Read.
    if (!read_msg(store, m)) {
        write_held_log_lines();
        if (m.entry.status & MF_SKIP) ++pass.counters.skipped;
        return;
    }
    // Resolve addresses, check.
    resolve_addresses(m);
    run_checks(m);
    force_intl(m);
    // Show and log what the message is.
    make_msg_texts(m);
    show_message_lines(m);
    log_message_lines(m);
    // Decide, and write the message and its new messages.
    store.begin_handling(m);
    if (m.entry.status & ~MF_READ_ONLY) {
        if (settings.bad_mail_path) copy_to_bad_mail(pass, m);
        ++pass.counters.errors;
        act_on_problems(store, m);
    } else {
        store.rewrite(m, compose_message(m, nullptr, nullptr), m.entry.status & MF_READ_ONLY);
    }
    // All of it reaches the store, or none of it does; then the log.
    std::string report;
    if (!store.finish_handling(m, report)) give_up(store, report);
    if (store.left_for_next_run(report)) {
        // Nothing of what the held lines tell of happened: the next run handles it.
        drop_held_log_lines();
        log_line(' ', "#%u - %s", m.entry.number, report.c_str());
        return;
    }
    write_held_log_lines();
}

} // namespace

bool read_msg(MessageStore& store, Message& m) {
    std::string report;
    const ReadOutcome outcome = store.read(m, report);
    if (outcome == READ_FAILED) fail_run(FAIL_LOGGED, "%s", report.c_str());
    const std::string name = base_name(m.path);
    if (outcome == READ_CORRUPT) {
        // The store may say what is wrong (a message base names itself and the number).
        report = "read_msg: corrupt message: " + (report.empty() ? name : report);
        win_printf("\r\033I%s\033I", report.c_str());
        log_line('!', "%s", report.c_str());
        m.entry.status |= MF_CORRUPT;
        store.leave_alone(m);
        return false;
    }
    if (outcome == READ_TOO_LONG || outcome == READ_ERROR) {
        // Only part of such a text could be written back: the message stays as it is.
        log_line('!', outcome == READ_TOO_LONG ? "read_msg: message too long, left alone: %s"
                                               : "read_msg: can't read, left alone: %s",
                 name.c_str());
    }
    if (outcome != READ_OK) {
        m.entry.status |= MF_SKIP;
        store.leave_alone(m);
        return false;
    }
    // Handled here before (it carries one of our Via lines), unless it has come back
    // through a routing loop or the run reprocesses.
    std::optional<std::uint32_t> own_via = find_own_via(m);
    if (settings.crd && own_via) check_route_error(m, *own_via);
    if (settings.reprocess || (m.entry.status & MF_ROUTE_ERROR)) m.entry.status &= ~MF_SKIP;
    if (m.entry.status & MF_SKIP) {
        store.leave_alone(m);
        return false;
    }
    if (settings.debug) log_debug_lines(m);
    return true;
}

void process_net(MessageStore& store) {
    std::string report;
    switch (store.start_pass(report)) {
    case PASS_FAILED: fail_run(FAIL_LOGGED, "%s", report.c_str());
    case PASS_NO_MAIL: return;
    case PASS_READY: break;
    }
    Pass pass{store, RunCounters{}, 0, false};
    if (settings.bad_mail_path) {
        if (int error = folder_error(*settings.bad_mail_path)) report_bad_mail_folder(pass, error);
    }
    std::vector<MsgEntry> work_list;
    std::uint16_t passed_over = 0;
    if (!store.list_new(work_list, passed_over, report)) fail_run(FAIL_LOGGED, "%s", report.c_str());
    pass.counters.total = passed_over;
    pass.counters.skipped = passed_over;

    // A stop asked for by SIGTERM or SIGHUP takes effect between two messages, never
    // half-way through one; the marker then stays as it was, so that the next run
    // takes the same messages again.
    hold_signals();
    for (const MsgEntry& entry : work_list) {
        handle_message(pass, entry);
        ++pass.counters.total;
        stop_if_asked();
    }
    const bool marker_renewed = store.end_pass(true, report);
    release_signals();
    if (pass.check_window != 0) {
        close_window();
        add_shadow(0x08);
    }
    const RunCounters& c = pass.counters;
    if (c.total != 0 && c.total != c.skipped)
        log_line('%', "Processed: %u Skipped: %u Error: %u", static_cast<unsigned>(c.total - c.skipped),
                 static_cast<unsigned>(c.skipped), static_cast<unsigned>(c.errors));
    // Every message is done, but the next run cannot tell them from new ones: it reads
    // them all again (and passes over what carries our Via line).
    if (!marker_renewed) fail_run(FAIL_LOGGED, "%s", report.c_str());
}

void reset_msg_state() {
    via_list.clear();
    reset_serials();
}

} // namespace kesp
