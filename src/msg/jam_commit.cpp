// A message's handling with new messages or a bad-mail copy as one unit of writes to
// a JAM base, and the pending file that lets the next run finish a unit a run was
// stopped in (see jam_base.hpp for the order of writes).
//
// The pending file, "<base>.kesp-pending", is a few text lines:
//
//   message <number> <offset of its new header in .jhr>
//   records <number of .jdx records before the unit>
//   new <offset of a new message's header> <receiver CRC>     (one per new message)
//   bad <DOS path of the bad-mail copy's temporary file>       (when there is one)
#include <cstdio>
#include <cstdlib>

#include "host/paths.hpp"
#include "msg/jam_base.hpp"
#include "msg/jam_writes.hpp"

namespace kesp {

namespace {

using namespace jam_writes;

// What a later run needs to tell whether the unit took effect and to complete it. jam_commit_unit
// fills it, pending_text and parse_pending carry it through the file, and jam_finish_pending acts
// on it.
struct PendingText {
    std::uint32_t number = 0;
    // The mark of a committed unit: the message's index record holds this offset once it has been
    // repointed.
    std::uint32_t header_offset = 0;
    // The search for new messages' records starts here, as the unit appends them after those
    // already in the index.
    std::uint64_t records = 0;
    std::vector<JamIndexRecord> added;
    std::string bad_mail_temp;
};

// Message 12 with its new header at 40960, an index of 30 records and one added message gives the
// lines "message 12 40960", "records 30" and "new 41200 77", the last being offset and CRC. Each
// line ends in a newline, which parse_pending relies on to notice a file cut short.
std::string pending_text(const PendingText& p) {
    std::string text = "message " + std::to_string(p.number) + " " + std::to_string(p.header_offset) + "\n";
    text += "records " + std::to_string(p.records) + "\n";
    for (const JamIndexRecord& r : p.added)
        text += "new " + std::to_string(r.header_offset) + " " + std::to_string(r.receiver_crc) + "\n";
    if (!p.bad_mail_temp.empty()) text += "bad " + p.bad_mail_temp + "\n";
    return text;
}

// A decimal number of at most `max`, the whole of `word`.
bool read_number(const std::string& word, std::uint64_t max, std::uint64_t& value) {
    // Twenty digits is the most a 64-bit number can have. A negative sign or a blank is refused by
    // the digit test below.
    if (word.empty() || word.size() > 20) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked at each digit, so with the 32-bit limits used here the sum is stopped long
        // before 64 bits could overflow.
        if (value > max) return false;
    }
    return true;
}

// Any line that does not match one of the four forms makes the whole file invalid, an empty line
// included. Acting on half-understood contents could append wrong index records to the base.
bool parse_pending(const std::string& text, PendingText& p) {
    std::size_t at = 0;
    bool message = false, records = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;   // cut off: never complete
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        const std::size_t second = rest.find(' ');
        const std::string first_word = rest.substr(0, second);
        // The second word is the whole remainder, blanks included, so a line with a third word
        // fails in read_number instead of being half accepted.
        const std::string second_word = second == std::string::npos ? "" : rest.substr(second + 1);
        std::uint64_t a = 0, b = 0;
        if (key == "message" && read_number(first_word, 0xFFFFFFFF, a) && read_number(second_word, 0xFFFFFFFF, b)) {
            p.number = static_cast<std::uint32_t>(a);
            p.header_offset = static_cast<std::uint32_t>(b);
            message = true;
        } else if (key == "records" && read_number(rest, 0xFFFFFFFF, a)) {
            p.records = a;
            records = true;
        } else if (key == "new" && read_number(first_word, 0xFFFFFFFF, a) && read_number(second_word, 0xFFFFFFFF, b)) {
            // The file gives offset then CRC, while JamIndexRecord holds the CRC first, hence the
            // swapped order.
            p.added.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(a)});
        } else if (key == "bad" && !rest.empty()) {
            // The path is taken as everything after the first blank, so a path that contains
            // blanks survives.
            p.bad_mail_temp = rest;
        } else {
            return false;
        }
    }
    // The "new" and "bad" lines are optional, but without the other two there is no way to tell
    // whether the unit was committed or where its records belong.
    return message && records;
}

// The index records from record `from` on.
bool read_records(JamBase& base, std::uint64_t from, std::vector<JamIndexRecord>& out) {
    out.clear();
    const std::uint64_t count = jam_index_count(base);
    // A start at or past the end is a success with an empty list, so callers must test for that
    // before they look at the first record.
    if (from >= count) return true;
    std::string bytes;
    // A short read is an error here, unlike in jam_numbers_after: a record wrongly thought absent
    // would be appended a second time.
    if (!read_exactly(base.jdx, bytes, static_cast<std::size_t>((count - from) * JAM_INDEX_RECORD_SIZE),
                      static_cast<std::int64_t>(from * JAM_INDEX_RECORD_SIZE)))
        return false;
    for (std::size_t i = 0; i + JAM_INDEX_RECORD_SIZE <= bytes.size(); i += JAM_INDEX_RECORD_SIZE)
        out.push_back(parse_index_record(as_bytes(bytes) + i));
    return true;
}

} // namespace

// This stays a DOS path, unlike jam_position_file, because jam_replace_file and file_open are
// given it as such.
std::string jam_pending_file(const std::string& dos_path) { return dos_path + ".kesp-pending"; }

JamResult jam_commit_unit(JamBase& base, const JamUnit& unit, std::vector<std::uint32_t>& numbers, bool& committed,
                          std::string& error) {
    // `committed`: the pending file may exist (see jam_base.hpp: pending_left).
    committed = false;
    numbers.clear();
    // unit.read is dereferenced before any check, so the caller must have set it.
    const JamRead& read = *unit.read;
    BaseLock lock(base);
    JamResult result = lock_and_reread(base, lock, error);
    if (result != JAM_OK) return result;
    if (!counter_still_valid(base, read.mod_counter)) {
        error = message_error(base, read.number, "changed by another program since it was read");
        return JAM_CHANGED;
    }
    const std::int64_t jhr_size = file_size(base.jhr);
    const std::int64_t jdt_size = file_size(base.jdt);
    const std::int64_t jdx_size = file_size(base.jdx);
    if (jhr_size < 0 || jdt_size < 0 || jdx_size < 0) {
        error = system_error(base, "can't examine its files");
        return JAM_FAILED;
    }
    // A cut-off record matters only when records are to be appended after it. Repointing the
    // message overwrites one complete record further up and can go ahead.
    if (!unit.added.empty() && jdx_size % static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE) != 0) {
        error = base.name + ": the index ends in a cut-off record; nothing added";
        return JAM_DAMAGED;
    }
    const std::uint64_t records = static_cast<std::uint64_t>(jdx_size) / JAM_INDEX_RECORD_SIZE;
    // The last number used is base_msg_num + records + added - 1, and it may be 0xFFFFFFFF at
    // most, so the sum itself may reach 0x100000000 but not pass it.
    if (base.header.base_msg_num + records + unit.added.size() > 0x100000000ull) {
        error = base.name + ": no message number left";
        return JAM_FAILED;
    }

    // Everything laid out first: the texts after .jdt's end, the headers after .jhr's.
    std::string texts, headers, index_records;
    JamFixedHeader header = unit.changed.header;
    set_crcs(header, unit.changed.subfields);
    const bool new_text = unit.changed.text != read.message.text;
    header.text_offset = new_text ? static_cast<std::uint32_t>(jdt_size) : read.message.header.text_offset;
    header.text_length = new_text ? static_cast<std::uint32_t>(unit.changed.text.size()) : read.message.header.text_length;
    if (new_text) texts += unit.changed.text;
    headers += build_message_header(header, unit.changed.subfields);
    // The message's new header is the first one appended, so it lands at the present end of .jhr.
    // It is appended even when its size is unchanged, because the new offset is what shows the
    // unit was committed.
    const JamIndexRecord own_index{receiver_crc(unit.changed.subfields), static_cast<std::uint32_t>(jhr_size)};
    std::uint32_t active_msgs = base.header.active_msgs;
    if (active(read.message.header) != active(header)) active_msgs += active(header) ? 1 : static_cast<std::uint32_t>(-1);

    PendingText pending{read.number, own_index.header_offset, records, {}, unit.bad_mail_temp};
    for (std::size_t i = 0; i < unit.added.size(); ++i) {
        const JamMessage& m = unit.added[i];
        JamFixedHeader h = m.header;
        h.revision = JAM_REVISION;
        // Numbers follow the index in order: with a first number of 1 and 30 records, the added
        // messages get 31, 32 and so on. The index records must therefore be appended in this same
        // order.
        h.message_number = static_cast<std::uint32_t>(base.header.base_msg_num + records + i);
        // The offset is taken before the text is added to the buffer. With .jdt at 5000 bytes, a
        // changed text of 200 and a first new text of 300, the new messages' texts start at 5200
        // and 5500.
        h.text_offset = static_cast<std::uint32_t>(static_cast<std::uint64_t>(jdt_size) + texts.size());
        h.text_length = static_cast<std::uint32_t>(m.text.size());
        set_crcs(h, m.subfields);
        texts += m.text;
        const JamIndexRecord record{receiver_crc(m.subfields),
                                    static_cast<std::uint32_t>(static_cast<std::uint64_t>(jhr_size) + headers.size())};
        headers += build_message_header(h, m.subfields);
        index_records += build_index_record(record);
        pending.added.push_back(record);
        numbers.push_back(h.message_number);
        if (active(h)) ++active_msgs;
    }
    // The sizes are known only once everything is laid out, so the 4 GiB check comes here. Nothing
    // has been written yet, and the narrowed offsets above are dropped if it fails.
    if (past_offsets(jhr_size, headers.size()) || past_offsets(jdt_size, texts.size())) {
        error = message_error(base, read.number, "the base would grow past 4 GiB");
        return JAM_FAILED;
    }
    // Only the fixed part is read, since only its subfield length is needed, for the deleted mark
    // at the end.
    std::string old_header;
    if (!read_exactly(base.jhr, old_header, JAM_FIXED_HEADER_SIZE, read.index.header_offset)) {
        error = system_error(base, "can't read .jhr");
        return JAM_FAILED;
    }

    const std::uint32_t before = base.header.mod_counter;
    const std::int64_t index_at =
        static_cast<std::int64_t>(read.number - base.header.base_msg_num) * static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE);
    const std::string pending_path = jam_pending_file(base.path);
    Writes writes(base);
    const std::string old_counts = counts_bytes(before, base.header.active_msgs);
    const auto failed = [&](const char* what) {
        error = writes.fail(what);
        return JAM_FAILED;
    };
    // The old active count is kept for now; the new messages are counted only after their index
    // records are on disk.
    if (!writes.overwrite(base.jhr, JBH_MOD_COUNTER, counts_bytes(before + 1, base.header.active_msgs), old_counts))
        return failed("can't write .jhr");
    if (!texts.empty() && (!writes.append(base.jdt, jdt_size, texts) || !writes.sync(base.jdt)))
        return failed("can't write .jdt");
    if (!writes.append(base.jhr, jhr_size, headers) || !writes.sync(base.jhr)) return failed("can't write .jhr");
    // From here on a failure leaves the pending file: whether the repoint reached the
    // disk (a failed sync may have written it, an undo may have failed) is told by the
    // index record alone, and the next run reads it there.
    committed = true;
    std::string pending_error;
    // This can give false after its rename has succeeded, when only the folder's sync failed. The
    // pending file may then exist, which is why the flag is raised before the call and not after
    // it.
    if (!jam_replace_file(pending_path, pending_text(pending), pending_error)) {
        // Undoing the writes can change errno, so the value left by the failed replacement is kept
        // for the caller.
        const int saved = errno;
        writes.fail("can't write the pending file");
        error = pending_error + "; the next run finishes or drops it";
        errno = saved;
        return JAM_FAILED;
    }
    // The one write that decides the unit. Before it the index still leads to the old header;
    // after it a reader finds the new version, and the pending file's offset matches the record.
    if (!writes.overwrite(base.jdx, index_at, build_index_record(own_index), build_index_record(read.index)) ||
        !writes.sync(base.jdx)) {
        error = writes.fail("can't write .jdx") + "; the next run finishes or drops it";
        return JAM_FAILED;
    }

    // Handled. What fails from here on is finished by the next run.
    const auto unfinished = [&](const char* what) {
        error = system_error(base, what) + "; the next run finishes it";
        return JAM_FAILED;
    };
    base.header.mod_counter = before + 1;
    note_own_write(base, before);
    // From the repoint on, the writes go straight to the files and not through Writes, so a
    // failure leaves the finished steps standing. Undoing them would take back a message already
    // handled.
    if (!index_records.empty() &&
        (!file_write_at(base.jdx, index_records.data(), index_records.size(), jdx_size) || !file_sync(base.jdx)))
        return unfinished("can't write .jdx");
    // The 8 bytes are the mod counter and the active count. The counter has its raised value
    // already, so only the count changes. The sync of .jhr below covers this write as well as the
    // deleted mark.
    if (!file_write_at(base.jhr, counts_bytes(before + 1, active_msgs).data(), 8, JBH_MOD_COUNTER))
        return unfinished("can't write .jhr");
    base.header.active_msgs = active_msgs;
    JamFixedHeader old = read.message.header;
    old.attribute |= JAM_ATTR_DELETED;
    old.text_length = 0;
    std::string deleted = build_message_header(old, {}).substr(0, JAM_FIXED_HEADER_SIZE);
    // The subfields of the old header remain in .jhr, so their stored length is put back over the
    // one built from an empty list.
    deleted.replace(JMH_SUBFIELD_LENGTH, 4, old_header, JMH_SUBFIELD_LENGTH, 4);
    if (!file_write_at(base.jhr, deleted.data(), deleted.size(), read.index.header_offset) || !file_sync(base.jhr))
        return unfinished("can't write .jhr");
    return JAM_OK;
}

// Leaves the pending file in place whatever the result; removing it is up to the caller, once the
// bad-mail copy has been dealt with. Until then a repeated call compares the same file with the
// index again.
JamResult jam_finish_pending(JamBase& base, JamPending& pending, std::string& error) {
    pending = JamPending{};
    const std::string path = jam_pending_file(base.path);
    HostFile file;
    if (!file_open(file, path, OPEN_READ_OWN, SHARE_DENY_NONE)) {
        if (last_open_failure() == OPEN_FAILED_SYSTEM && errno == ENOENT) return JAM_OK;
        error = open_failure_text();
        return JAM_FAILED;
    }
    std::string text;
    char chunk[4096];
    long got = 0;
    while ((got = file_read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    file_close(file);
    // Set before the contents are parsed, so the caller can tell a damaged pending file from none
    // at all.
    pending.found = true;
    PendingText p;
    if (got < 0 || !parse_pending(text, p)) {
        error = host_path(path) + ": not a pending file of this program";
        return JAM_DAMAGED;
    }
    // Handed over before the lock is tried, so the caller knows of the copy even when the result
    // is JAM_LOCKED. What to do with it depends on committed, which is settled only further down.
    pending.bad_mail_temp = p.bad_mail_temp;

    BaseLock lock(base);
    JamResult result = lock_and_reread(base, lock, error);
    if (result != JAM_OK) return result;
    std::vector<JamIndexRecord> own;
    // The list starts at the handled message's own record, so its first entry is the one to
    // compare. The test on the first number keeps the subtraction from wrapping.
    if (p.number < base.header.base_msg_num || !read_records(base, p.number - base.header.base_msg_num, own)) {
        error = system_error(base, "can't read .jdx");
        return JAM_FAILED;
    }
    // With a pending line "message 12 40960", the unit counts as committed when record 12 holds
    // offset 40960. Any other offset means the repoint did not reach the disk.
    pending.committed = !own.empty() && own.front().header_offset == p.header_offset;
    if (!pending.committed) return JAM_OK;

    // The new messages whose records the stopped run did not append.
    std::vector<JamIndexRecord> present;
    if (!read_records(base, p.records, present)) {
        error = system_error(base, "can't read .jdx");
        return JAM_FAILED;
    }
    std::string missing;
    std::uint32_t count = 0;
    for (const JamIndexRecord& r : p.added) {
        bool there = false;
        // Records are matched by header offset, which differs for each appended header. The
        // receiver's CRC would not do, as two messages to one person share it.
        for (const JamIndexRecord& q : present) there = there || q.header_offset == r.header_offset;
        if (!there) {
            missing += build_index_record(r);
            ++count;
        }
    }
    // With every record present the base is left alone, mod counter included, so calling this
    // again changes nothing.
    if (missing.empty()) return JAM_OK;
    const std::int64_t jdx_size = file_size(base.jdx);
    if (jdx_size < 0 || jdx_size % static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE) != 0) {
        error = base.name + ": the index ends in a cut-off record; the pending messages not added";
        return JAM_DAMAGED;
    }
    const std::uint32_t before = base.header.mod_counter;
    // The same order as for a new message: counter raised, records appended and synced, then the
    // active count. The count grows by the records appended here, not by the number of messages in
    // the unit.
    if (!file_write_at(base.jhr, counts_bytes(before + 1, base.header.active_msgs).data(), 8, JBH_MOD_COUNTER) ||
        !file_write_at(base.jdx, missing.data(), missing.size(), jdx_size) || !file_sync(base.jdx) ||
        !file_write_at(base.jhr, counts_bytes(before + 1, base.header.active_msgs + count).data(), 8, JBH_MOD_COUNTER) ||
        !file_sync(base.jhr)) {
        error = system_error(base, "can't finish the pending messages");
        return JAM_FAILED;
    }
    base.header.mod_counter = before + 1;
    base.header.active_msgs += count;
    note_own_write(base, before);
    return JAM_OK;
}

} // namespace kesp
