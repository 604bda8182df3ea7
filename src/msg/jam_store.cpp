// A JAM message base as the store of the netmail pass (see jam_store.hpp).
#include "msg/jam_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/settings.hpp"
#include "host/folders.hpp"
#include "host/paths.hpp"
#include "msg/compose.hpp"
#include "msg/jam_message.hpp"
#include "msg/scan.hpp"
#include "msg/text.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// The zone of addresses that neither an INTL line nor the message's old address names.
std::uint16_t main_zone() { return settings.akas.empty() ? 0 : settings.akas.front().zone; }

FtsMessage stored_form(const ComposedMessage& composed) {
    FtsMessage fts;
    fts.header = composed.header;
    fts.text = composed.text + '\0';
    return fts;
}

const char* const BAD_MAIL_SUFFIX = ".kesp-jam-badmail";

} // namespace

std::string jam_bad_mail_temp_name(const std::string& base_path) { return base_name(base_path) + BAD_MAIL_SUFFIX; }

std::string jam_pass_lock_file(const std::string& base_path) { return base_path + ".kesp-lock"; }

JamStore::JamStore(std::string path, std::optional<std::string> bad_mail_folder)
    : base_path(std::move(path)), bad_mail_path(std::move(bad_mail_folder)) {}

JamStore::~JamStore() { jam_close(base); }

std::string JamStore::bad_mail_temp() const {
    return bad_mail_path ? strip_backslash(*bad_mail_path) + "\\" + jam_bad_mail_temp_name(base_path) : std::string();
}

// A unit a stopped run left: finished when its message was handled (its new messages'
// index records and its bad-mail copy's number), dropped when it was not.
JamResult JamStore::finish_pending(std::string& report) {
    JamPending pending;
    std::string error;
    const JamResult result = jam_finish_pending(base, pending, error);
    if (result != JAM_OK) {
        report = error;
        return result;
    }
    const std::string temp = bad_mail_temp();
    if (pending.committed && !pending.bad_mail_temp.empty() && file_exists(pending.bad_mail_temp) && bad_mail_path) {
        if (!move_to_free_number(pending.bad_mail_temp, *bad_mail_path, next_badmail_number)) {
            report = "write_bad_mail_copy: can't number " + pending.bad_mail_temp + " (" + std::strerror(errno) + ")";
            return JAM_FAILED;
        }
    }
    // Whatever copy is left under the temporary name belongs to no handled message.
    if (!temp.empty() && file_exists(temp)) static_cast<void>(file_remove(temp));
    if (pending.found && !file_remove(jam_pending_file(base_path))) {
        report = system_failure_text(jam_pending_file(base_path));
        return JAM_FAILED;
    }
    return JAM_OK;
}

PassStart JamStore::start_pass(std::string& report) {
    // A base the tosser has not made yet holds no mail.
    bool any = false;
    for (const char* extension : {"jhr", "jdt", "jdx"})
        any = any || file_state(base_path + "." + extension).exists;
    if (!any) {
        const std::size_t name = base_path.size() - base_name(base_path).size();
        const std::string folder = name == 0 ? "." : strip_backslash(base_path.substr(0, name));
        if (int error = folder_error(folder)) {
            report = "Can't open JAM netmail base " + host_path(base_path) + ": " + std::strerror(error);
            return PASS_FAILED;
        }
        return PASS_NO_MAIL;
    }
    std::string error;
    if (!jam_open(base, base_path, true, error)) {
        report = "Can't open JAM netmail base: " + error;
        return PASS_FAILED;
    }
    if (bad_mail_path) next_badmail_number = next_msg_number(*bad_mail_path);
    if (const JamResult pending = finish_pending(report); pending != JAM_OK) {
        if (pending != JAM_LOCKED) return PASS_FAILED;
        // The stopped run's unit is finished by a later run, when the lock is free.
        log_line(' ', "%s: the pass waits for the next run", report.c_str());
        return PASS_NO_MAIL;
    }
    if (!jam_read_position(base_path, position, error)) {
        report = error;
        return PASS_FAILED;
    }
    return jam_index_count(base) == 0 ? PASS_NO_MAIL : PASS_READY;
}

bool JamStore::list_new(std::vector<MsgEntry>& entries, std::uint16_t& passed_over, std::string&) {
    entries.clear();
    passed_over = 0;
    const std::uint32_t from = settings.reprocess ? 0 : position;
    unsigned older = 0;
    for (std::uint32_t number : jam_numbers_after(base, 0)) {
        if (number <= from) {
            ++older;
            continue;
        }
        MsgEntry entry;
        entry.number = number;
        entries.push_back(entry);
        last_listed = number;
    }
    passed_over = static_cast<std::uint16_t>(std::min(older, 0xFFFFu));
    return true;
}

ReadOutcome JamStore::read(Message& m, std::string& report) {
    const std::uint32_t number = m.entry.number;
    m.path = base.name + " #" + std::to_string(number);
    m.text_length = 0;
    m.text[0] = '\0';
    reset_message(m);
    std::string error;
    switch (jam_read_message(base, number, in_hand, error)) {
    case JAM_OK: break;
    // Gone since the listing (a maintenance run, say): nothing to handle.
    case JAM_NO_MESSAGE: return READ_SENT;
    case JAM_DAMAGED: report = error; return READ_CORRUPT;
    default: report = error; return READ_FAILED;
    }
    const JamMessage& jam = in_hand.message;
    if (jam.header.attribute & JAM_ATTR_DELETED) return READ_SENT;
    const FtsMessage fts = fts_from_jam(jam);
    m.header = fts.header;
    if (jam.header.attribute & JAM_ATTR_LOCKED) m.entry.status |= MF_READ_ONLY;
    if (m.header.attribute & ATTR_SENT) return READ_SENT;
    take_header(m);
    // The stored form's text without its closing NUL.
    const std::size_t length = fts.text.size() - 1;
    if (length > MESSAGE_BUFFER_SIZE) return READ_TOO_LONG;
    std::memcpy(m.text, fts.text.data(), length);
    m.text[length] = '\0';
    convert_text(m, static_cast<std::uint32_t>(length));
    return READ_OK;
}

void JamStore::leave_alone(const Message&) {}

void JamStore::begin_handling(const Message&) {
    handling = MessageHandling{};
    handling.open = true;
    handling.message_name = base_name(base_path);
    changed.reset();
    added.clear();
    waiting_note.clear();
}

CopyOutcome JamStore::copy_to_bad_mail(const Message& m, int& folder_error) {
    folder_error = 0;
    if (!bad_mail_path) return COPY_FOLDER_UNUSABLE;
    if (write_new_file(handling, *bad_mail_path, BAD_MAIL_SUFFIX, next_badmail_number, "write_bad_mail_copy",
                       bad_mail_copy_bytes(m), &folder_error))
        return COPY_MADE;
    return handling.failed ? COPY_FAILED : COPY_FOLDER_UNUSABLE;
}

bool JamStore::open_new_message(const Message&) { return !handling.failed; }

bool JamStore::add_message(const ComposedMessage& composed) {
    if (handling.failed) return false;
    JamMessage message = jam_from_fts(stored_form(composed), nullptr, main_zone());
    // Waiting for export, as the tosser's scanner takes it: local, not sent.
    message.header.attribute = (message.header.attribute | JAM_ATTR_LOCAL) & ~JAM_ATTR_SENT;
    added.push_back(std::move(message));
    return true;
}

bool JamStore::rewrite(const Message&, const ComposedMessage& composed, bool read_only) {
    // Only the first rewrite of a handling counts, as in the folder.
    if (handling.failed || changed) return false;
    JamMessage message = jam_from_fts(stored_form(composed), &in_hand.message, main_zone());
    if (read_only) message.header.attribute |= JAM_ATTR_LOCKED;
    changed = std::move(message);
    return true;
}

bool JamStore::finish_handling(const Message& m, std::string& report) {
    handling.open = false;
    const std::string temp = handling.new_files.empty() ? std::string() : handling.new_files.front().temp;
    const auto drop_copy = [&] {
        if (!temp.empty()) static_cast<void>(file_remove(temp));
    };
    if (handling.failed) {
        drop_copy();
        report = handling.report;
        return false;
    }
    if (!changed) {
        drop_copy();
        report = base.name + ": message " + std::to_string(m.entry.number) + ": no rewrite to write";
        return false;
    }
    std::string error;
    JamResult result = JAM_OK;
    bool pending_left = false;
    if (added.empty() && temp.empty()) {
        result = jam_rewrite_message(base, in_hand, *changed, error);
    } else {
        // The copy's name is on disk before the message is handled.
        if (!temp.empty() && !folder_sync(*bad_mail_path)) {
            drop_copy();
            report = "write_bad_mail_copy: " + system_failure_text(*bad_mail_path);
            return false;
        }
        JamUnit unit{&in_hand, *changed, added, temp};
        std::vector<std::uint32_t> numbers;
        result = jam_commit_unit(base, unit, numbers, pending_left, error);
        if (result == JAM_OK) {
            own_added.insert(numbers.begin(), numbers.end());
            if (!temp.empty() && !move_to_free_number(temp, *bad_mail_path, next_badmail_number)) {
                report = "write_bad_mail_copy: can't number " + temp + " (" + std::strerror(errno) + "), the next run does";
                return false;
            }
            if (!file_remove(jam_pending_file(base_path))) {
                report = system_failure_text(jam_pending_file(base_path));
                return false;
            }
        }
    }
    if (result == JAM_LOCKED || result == JAM_CHANGED) {
        drop_copy();
        waiting_note = result == JAM_LOCKED ? "Base locked by another program, the message waits for the next run"
                                            : "Changed by another program since it was read, it waits for the next run";
        if (!first_waiting || m.entry.number < *first_waiting) first_waiting = m.entry.number;
        return true;
    }
    if (result != JAM_OK) {
        if (!pending_left) drop_copy();   // else the next run numbers or drops it
        report = error;
        return false;
    }
    return true;
}

bool JamStore::left_for_next_run(std::string& note) {
    if (waiting_note.empty()) return false;
    note = waiting_note;
    waiting_note.clear();
    return true;
}

bool JamStore::end_pass(bool complete, std::string& report) {
    bool done = true;
    if (complete) {
        std::uint32_t next = first_waiting ? *first_waiting - 1 : last_listed;
        // The messages this pass added right after the last one listed are done too
        // (they carry its Via line); one another program added in between is not.
        if (!first_waiting)
            while (next != 0xFFFFFFFF && own_added.count(next + 1)) ++next;
        if (next > position) {
            std::string error;
            done = jam_write_position(base_path, next, error);
            if (!done) report = "Can't keep the position in the JAM netmail base: " + error;
        }
    }
    jam_close(base);
    return done;
}

} // namespace kesp
