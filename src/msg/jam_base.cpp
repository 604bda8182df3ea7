// A JAM base on disk: opening, reading by number, rewriting and adding under the
// base's lock, and Kesp's position file (see jam_base.hpp for the order of writes).
#include "msg/jam_base.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/jam_writes.hpp"

namespace kesp {

namespace {

using namespace jam_writes;

// How many header bytes the first read of a message takes: the fixed part and room
// for the subfields of any ordinary netmail, so that one read is enough.
constexpr std::size_t FIRST_HEADER_READ = 1024;

} // namespace

// The extension is joined on before host_path runs, so the complete file name is translated as one
// DOS path.
std::string jam_file_path(const std::string& dos_path, const char* extension) {
    return host_path(dos_path + "." + extension);
}

// The base is closed first, so a JamBase that is already open can be reused. Every failure after
// that closes whatever was opened so far, so a false return leaves none of the four files open.
bool jam_open(JamBase& base, const std::string& dos_path, bool writable, std::string& error) {
    jam_close(base);
    base.path = dos_path;
    base.name = host_path(dos_path);
    base.writable = writable;
    const OpenMode mode = writable ? OPEN_READ_WRITE : OPEN_READ_OWN;
    struct File {
        HostFile* file;
        const char* extension;
        bool needed;
    } files[] = {{&base.jhr, "jhr", true}, {&base.jdt, "jdt", true}, {&base.jdx, "jdx", true},
                 {&base.jlr, "jlr", false}};
    for (const File& f : files) {
        if (file_open_host(*f.file, jam_file_path(dos_path, f.extension), mode, SHARE_DENY_NONE)) continue;
        // Only .jlr may be absent, and only when the system says it does not exist. A .jlr that is
        // there but cannot be opened fails the whole open, as it does for the other three.
        if (!f.needed && last_open_failure() == OPEN_FAILED_SYSTEM && errno == ENOENT) continue;
        error = open_failure_text();
        jam_close(base);
        return false;
    }
    if (jam_read_base_header(base, error) != JAM_OK) {
        jam_close(base);
        return false;
    }
    return true;
}

void jam_close(JamBase& base) {
    file_close(base.jhr);
    file_close(base.jdt);
    file_close(base.jdx);
    file_close(base.jlr);
    // A run of own writes belongs to one opening. Kept across a close, it could vouch for mod
    // counter values of another base opened in the same JamBase.
    base.own_run = false;
}

JamResult jam_read_base_header(JamBase& base, std::string& error) {
    std::uint8_t bytes[JAM_BASE_HEADER_SIZE];
    const long got = file_read_at(base.jhr, bytes, sizeof bytes, 0);
    if (got < 0) {
        error = system_error(base, "can't read .jhr");
        return JAM_FAILED;
    }
    // A short read is not a system failure here: the number of bytes got goes to the parser, which
    // judges whether they make a base header. So a truncated .jhr is reported by the parser's
    // fault, and JAM_FAILED is left for a refused read.
    JamFault fault = parse_base_header(bytes, static_cast<std::size_t>(got), base.header);
    if (fault.intact()) return JAM_OK;
    error = base.name + ": " + fault.detail;
    return JAM_DAMAGED;
}

std::uint32_t jam_index_count(JamBase& base) {
    const std::int64_t size = file_size(base.jdx);
    if (size <= 0) return 0;
    // The division drops a cut-off last record: with 8-byte records, an index of 20 bytes counts
    // as 2.
    const std::int64_t count = size / static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE);
    return count > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count);
}

std::vector<std::uint32_t> jam_numbers_after(JamBase& base, std::uint32_t position) {
    std::vector<std::uint32_t> numbers;
    const std::uint64_t first = base.header.base_msg_num;
    const std::uint64_t count = jam_index_count(base);
    // The index of the first record past the position. With base_msg_num 1 and position 5, from is
    // 5, and that record is message 1 + 5 = 6. A position below the first number starts at record
    // 0, which also keeps the subtraction from wrapping.
    const std::uint64_t from = position >= first ? position - first + 1 : 0;
    if (from >= count) return numbers;
    // A read that comes short (the index cut meanwhile) gives the records it got.
    std::string records;
    static_cast<void>(read_exactly(base.jdx, records, static_cast<std::size_t>((count - from) * JAM_INDEX_RECORD_SIZE),
                                   static_cast<std::int64_t>(from * JAM_INDEX_RECORD_SIZE)));
    const std::size_t complete = records.size() / JAM_INDEX_RECORD_SIZE;
    for (std::size_t i = 0; i < complete; ++i) {
        const std::uint64_t number = first + from + i;
        // The sum is kept in 64 bits, so running past the last 32-bit number ends the loop instead
        // of wrapping round to low numbers.
        if (number > 0xFFFFFFFFull) break;
        if (!parse_index_record(as_bytes(records) + i * JAM_INDEX_RECORD_SIZE).no_header())
            numbers.push_back(static_cast<std::uint32_t>(number));
    }
    return numbers;
}

JamResult jam_read_message(JamBase& base, std::uint32_t number, JamRead& out, std::string& error) {
    // Four reads for a sound message: base header, index record, header, text. The
    // files' sizes are asked only to name a damage, or before a read of an unusual size.
    JamResult result = jam_read_base_header(base, error);
    if (result != JAM_OK) return result;
    const std::uint64_t first = base.header.base_msg_num;
    // This must come before the index offset is worked out below, where a number under the first
    // one would wrap to a huge offset.
    if (number < first) return JAM_NO_MESSAGE;
    out = JamRead{};
    out.number = number;
    // The counter is taken before the index, header and text are read. A program that raises it
    // while those reads are under way leaves it different from this value, and jam_rewrite_message
    // can then tell that the copy in hand may be stale.
    out.mod_counter = base.header.mod_counter;
    const auto damaged = [&](const JamFault& fault) {
        error = message_error(base, number, fault.detail);
        return JAM_DAMAGED;
    };
    const auto size_of = [](HostFile& file) {
        const std::int64_t size = file_size(file);
        return static_cast<std::uint64_t>(size < 0 ? 0 : size);
    };

    std::string bytes;
    // Beyond the index, or its last record cut off: no such message.
    if (!read_exactly(base.jdx, bytes, JAM_INDEX_RECORD_SIZE,
                      static_cast<std::int64_t>((number - first) * JAM_INDEX_RECORD_SIZE)))
        return JAM_NO_MESSAGE;
    out.index = parse_index_record(as_bytes(bytes));
    if (out.index.no_header()) return JAM_NO_MESSAGE;

    const std::uint32_t offset = out.index.header_offset;
    // An offset inside the base header cannot be a message header, so nothing is read for it. The
    // size test below then fails, and check_header_place gets to name the damage.
    static_cast<void>(read_exactly(base.jhr, bytes, offset < JAM_BASE_HEADER_SIZE ? 0 : FIRST_HEADER_READ, offset));
    if (bytes.size() < JAM_FIXED_HEADER_SIZE) {
        JamFault fault = check_header_place(out.index, size_of(base.jhr));
        if (!fault.intact()) return damaged(fault);
        error = message_error(base, number, "can't read its header");
        return JAM_FAILED;
    }
    const bool at_end = bytes.size() < FIRST_HEADER_READ;   // the read met the end of .jhr
    JamMessage& message = out.message;
    JamFault fault = parse_fixed_header(as_bytes(bytes), bytes.size(), message.header);
    if (!fault.intact()) return damaged(fault);
    const std::uint64_t size = JAM_FIXED_HEADER_SIZE + std::uint64_t{message.header.subfield_length};
    if (size > bytes.size() && !at_end) {
        // A header longer than the first read: the rest, as far as the file holds it.
        const std::uint64_t room = size_of(base.jhr) - offset;
        // The length comes from the file and may be damaged, so the read is capped at the end of
        // .jhr. With .jhr 5000 bytes long, the header at 3000 and a stated size of 9000, wanted is
        // 2000 and 976 more bytes are read; parse_subfields then judges the shortfall against the
        // stated length.
        const std::uint64_t wanted = std::min(size, room);
        std::string rest;
        if (wanted > bytes.size() &&
            !read_exactly(base.jhr, rest, static_cast<std::size_t>(wanted - bytes.size()),
                          static_cast<std::int64_t>(offset + bytes.size()))) {
            error = message_error(base, number, "can't read its header");
            return JAM_FAILED;
        }
        bytes += rest;
    }
    std::size_t used = 0;
    fault = parse_subfields(as_bytes(bytes) + JAM_FIXED_HEADER_SIZE, bytes.size() - JAM_FIXED_HEADER_SIZE,
                            message.header.subfield_length, message.subfields, used);
    if (!fault.intact()) return damaged(fault);
    // This is the size the parser found in use. jam_rewrite_message compares a new header with it
    // to choose between writing in place and appending.
    out.header_size = static_cast<std::uint32_t>(JAM_FIXED_HEADER_SIZE + used);

    // A text longer than any netmail is held against the file's size before it is read.
    constexpr std::uint32_t LARGE_TEXT = 1 << 20;
    // Without this check a damaged length field could ask for a buffer of up to 4 GiB before the
    // read has a chance to fail.
    if (message.header.text_length > LARGE_TEXT) {
        fault = check_text_place(message.header, size_of(base.jdt));
        if (!fault.intact()) return damaged(fault);
    }
    if (!read_exactly(base.jdt, message.text, message.header.text_length, message.header.text_offset)) {
        // The size of .jdt is looked at only after a failed read, to tell a text that lies outside
        // the file (damage) from one the system refused to give.
        fault = check_text_place(message.header, size_of(base.jdt));
        if (!fault.intact()) return damaged(fault);
        error = message_error(base, number, "can't read its text");
        return JAM_FAILED;
    }
    return JAM_OK;
}

// All checks and the whole layout come before the first write, so the returns up to that point
// leave the files untouched. After it, each failure goes through Writes, which undoes the steps
// already taken.
JamResult jam_rewrite_message(JamBase& base, const JamRead& read, const JamMessage& changed, std::string& error) {
    BaseLock lock(base);
    JamResult result = lock_and_reread(base, lock, error);
    if (result != JAM_OK) return result;
    // The base header was just reread under the lock, so no program that respects the lock can
    // slip a change in between this test and the writes.
    if (!counter_still_valid(base, read.mod_counter)) {
        error = message_error(base, read.number, "changed by another program since it was read");
        return JAM_CHANGED;
    }
    const std::uint32_t before = base.header.mod_counter;
    const std::int64_t jhr_size = file_size(base.jhr);
    const std::int64_t jdt_size = file_size(base.jdt);
    // Records stand in number order from base_msg_num: with a first number of 1 and 8-byte
    // records, message 3 is at byte 16.
    const std::int64_t index_at =
        static_cast<std::int64_t>(read.number - base.header.base_msg_num) * static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE);
    std::string old_header;
    // The stored bytes are kept for two uses: to put the header back if a later write fails, and
    // to supply the subfield length when the old header is marked deleted.
    if (jhr_size < 0 || jdt_size < 0 || !read_exactly(base.jhr, old_header, read.header_size, read.index.header_offset)) {
        error = system_error(base, "can't read .jhr");
        return JAM_FAILED;
    }

    JamFixedHeader header = changed.header;
    set_crcs(header, changed.subfields);
    // An unchanged text is not stored again. The new header then takes the place and length from
    // the message as read, whatever the caller left in those fields of changed.
    const bool new_text = changed.text != read.message.text;
    header.text_offset = new_text ? static_cast<std::uint32_t>(jdt_size) : read.message.header.text_offset;
    header.text_length = new_text ? static_cast<std::uint32_t>(changed.text.size()) : read.message.header.text_length;
    const std::string bytes = build_message_header(header, changed.subfields);
    // Only an exact match goes in place. A longer header would run over the one after it, and a
    // shorter one would leave stray bytes.
    const bool in_place = bytes.size() == read.header_size;
    JamIndexRecord index{receiver_crc(changed.subfields),
                         in_place ? read.index.header_offset : static_cast<std::uint32_t>(jhr_size)};
    const bool index_changes = index.receiver_crc != read.index.receiver_crc || !in_place;
    // Only what will be appended counts as growth: nothing for a header written in place, nothing
    // for an unchanged text. The narrowed offsets above are not used until this has passed.
    if (past_offsets(jhr_size, in_place ? 0 : bytes.size()) || past_offsets(jdt_size, new_text ? changed.text.size() : 0)) {
        error = message_error(base, read.number, "the base would grow past 4 GiB");
        return JAM_FAILED;
    }
    std::uint32_t active_msgs = base.header.active_msgs;
    // Adding 0xFFFFFFFF subtracts one, since unsigned arithmetic wraps: a count of 5 becomes 4.
    // The count changes only when the rewrite turns an active message inactive or the other way
    // round.
    if (active(read.message.header) != active(header)) active_msgs += active(header) ? 1 : static_cast<std::uint32_t>(-1);

    Writes writes(base);
    const std::string old_counts = counts_bytes(before, base.header.active_msgs);
    const auto failed = [&](const char* what) {
        error = writes.fail(what);
        return JAM_FAILED;
    };
    // The mod counter and the active count are written together. Passing the old bytes along lets
    // a later failure restore both.
    if (!writes.overwrite(base.jhr, JBH_MOD_COUNTER, counts_bytes(before + 1, active_msgs), old_counts))
        return failed("can't write .jhr");
    if (new_text && (!writes.append(base.jdt, jdt_size, changed.text) || !writes.sync(base.jdt)))
        return failed("can't write .jdt");
    if (in_place) {
        if (!writes.overwrite(base.jhr, read.index.header_offset, bytes, old_header)) return failed("can't write .jhr");
        if (index_changes && !writes.overwrite(base.jdx, index_at, build_index_record(index), build_index_record(read.index)))
            return failed("can't write .jdx");
        if (!writes.sync(base.jhr) || (index_changes && !writes.sync(base.jdx))) return failed("can't sync");
    } else {
        if (!writes.append(base.jhr, jhr_size, bytes) || !writes.sync(base.jhr)) return failed("can't write .jhr");
        // The new header is synced by now, so the index record can move to it. The receiver's CRC
        // and the offset sit in the same record, so one write changes both.
        if (!writes.overwrite(base.jdx, index_at, build_index_record(index), build_index_record(read.index)) ||
            !writes.sync(base.jdx))
            return failed("can't write .jdx");
        // The old header stays where it is, deleted, with no text of its own: the text
        // it pointed at may be the new header's too.
        JamFixedHeader old = read.message.header;
        old.attribute |= JAM_ATTR_DELETED;
        old.text_length = 0;
        std::string old_fixed = old_header.substr(0, JAM_FIXED_HEADER_SIZE);
        std::string deleted = build_message_header(old, {}).substr(0, JAM_FIXED_HEADER_SIZE);
        // The header is built here without subfields, but the old ones still follow it on disk.
        // The stored length is copied back so that a program walking .jhr from header to header
        // still steps over them.
        deleted.replace(JMH_SUBFIELD_LENGTH, 4, old_fixed, JMH_SUBFIELD_LENGTH, 4);
        if (!writes.overwrite(base.jhr, read.index.header_offset, deleted, old_fixed) || !writes.sync(base.jhr))
            return failed("can't write .jhr");
    }
    base.header.mod_counter = before + 1;
    base.header.active_msgs = active_msgs;
    // Recording the step from before to before + 1 as this program's own keeps other messages read
    // earlier in the same run writable. It comes after the last write, so a failed rewrite leaves
    // no trace in the run.
    note_own_write(base, before);
    return JAM_OK;
}

JamResult jam_add_message(JamBase& base, const JamMessage& message, std::uint32_t& number, std::string& error) {
    BaseLock lock(base);
    JamResult result = lock_and_reread(base, lock, error);
    if (result != JAM_OK) return result;
    const std::int64_t jhr_size = file_size(base.jhr);
    const std::int64_t jdt_size = file_size(base.jdt);
    const std::int64_t jdx_size = file_size(base.jdx);
    if (jhr_size < 0 || jdt_size < 0 || jdx_size < 0) {
        error = system_error(base, "can't examine its files");
        return JAM_FAILED;
    }
    // A record appended after a partial one would be out of step with the record size, and reading
    // by number would then take the wrong bytes.
    if (jdx_size % static_cast<std::int64_t>(JAM_INDEX_RECORD_SIZE) != 0) {
        error = base.name + ": the index ends in a cut-off record; nothing added";
        return JAM_DAMAGED;
    }
    // The next number follows from the length of the index: with a first number of 1 and 40 bytes
    // of 8-byte records, 5 numbers are taken and the new message gets 6. Records without a header
    // count too, so their numbers are not given out again.
    const std::uint64_t next = base.header.base_msg_num + static_cast<std::uint64_t>(jdx_size) / JAM_INDEX_RECORD_SIZE;
    if (next > 0xFFFFFFFFull) {
        error = base.name + ": no message number left";
        return JAM_FAILED;
    }
    if (past_offsets(jhr_size, message_header_size(message.subfields)) || past_offsets(jdt_size, message.text.size())) {
        error = base.name + ": the base would grow past 4 GiB";
        return JAM_FAILED;
    }
    const std::uint32_t before = base.header.mod_counter;
    JamFixedHeader header = message.header;
    header.revision = JAM_REVISION;
    header.message_number = static_cast<std::uint32_t>(next);
    // The text will be appended, so its offset is the present end of .jdt. The index record below
    // takes the present end of .jhr in the same way. Both hold only while the lock keeps other
    // writers out.
    header.text_offset = static_cast<std::uint32_t>(jdt_size);
    header.text_length = static_cast<std::uint32_t>(message.text.size());
    set_crcs(header, message.subfields);
    const std::string bytes = build_message_header(header, message.subfields);
    const JamIndexRecord index{receiver_crc(message.subfields), static_cast<std::uint32_t>(jhr_size)};
    const std::uint32_t active_msgs = base.header.active_msgs + (active(header) ? 1 : 0);

    Writes writes(base);
    const std::string old_counts = counts_bytes(before, base.header.active_msgs);
    const auto failed = [&](const char* what) {
        error = writes.fail(what);
        return JAM_FAILED;
    };
    // The counter goes up first with the old active count; the new count is written only once the
    // index record is on disk. A run stopped in between has not counted a message that cannot be
    // reached.
    if (!writes.overwrite(base.jhr, JBH_MOD_COUNTER, counts_bytes(before + 1, base.header.active_msgs), old_counts))
        return failed("can't write .jhr");
    if (!writes.append(base.jdt, jdt_size, message.text) || !writes.sync(base.jdt)) return failed("can't write .jdt");
    if (!writes.append(base.jhr, jhr_size, bytes) || !writes.sync(base.jhr)) return failed("can't write .jhr");
    if (!writes.append(base.jdx, jdx_size, build_index_record(index)) || !writes.sync(base.jdx))
        return failed("can't write .jdx");
    if (!writes.overwrite(base.jhr, JBH_MOD_COUNTER, counts_bytes(before + 1, active_msgs), old_counts) ||
        !writes.sync(base.jhr))
        return failed("can't write .jhr");
    base.header.mod_counter = before + 1;
    base.header.active_msgs = active_msgs;
    note_own_write(base, before);
    number = header.message_number;
    return JAM_OK;
}

std::string jam_position_file(const std::string& dos_path) { return host_path(dos_path + ".kesp"); }

bool jam_read_position(const std::string& dos_path, std::uint32_t& position, std::string& error) {
    position = 0;
    HostFile file;
    if (!file_open_host(file, jam_position_file(dos_path), OPEN_READ_OWN, SHARE_DENY_NONE)) {
        // A missing file is an area not yet worked on, so this succeeds with position 0. Any other
        // failure to open is reported, since taking it for 0 would make every message look new.
        if (last_open_failure() == OPEN_FAILED_SYSTEM && errno == ENOENT) return true;
        error = open_failure_text();
        return false;
    }
    char text[32];
    const long got = file_read(file, text, sizeof text);
    std::size_t digits = 0;
    std::uint64_t value = 0;
    // The loop stops as soon as the value passes 32 bits, so the 64-bit sum cannot overflow
    // however many digits the buffer holds.
    while (got > 0 && digits < static_cast<std::size_t>(got) && text[digits] >= '0' && text[digits] <= '9' &&
           value <= 0xFFFFFFFFull)
        value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
    // The file must be digits with at most one newline after them: "123" and "123\n" pass, while
    // an empty file, "12 3" and "123\r\n" do not. The length is compared first, so text[digits] is
    // read only when that byte was filled.
    const bool whole = got > 0 && digits > 0 && value <= 0xFFFFFFFFull &&
                       (static_cast<std::size_t>(got) == digits ||
                        (static_cast<std::size_t>(got) == digits + 1 && text[digits] == '\n'));
    if (!whole) {
        error = jam_position_file(dos_path) + ": does not hold a message number";
        return false;
    }
    position = static_cast<std::uint32_t>(value);
    return true;
}

bool jam_write_position(const std::string& dos_path, std::uint32_t position, std::string& error) {
    return jam_replace_file(dos_path + ".kesp", std::to_string(position) + "\n", error);
}

bool jam_replace_file(const std::string& final_path, const std::string& text, std::string& error) {
    const std::string temp_path = final_path + ".new";
    // A run that was stopped may have left its temporary file behind, and OPEN_CREATE_NEW would
    // refuse to open over it.
    static_cast<void>(file_remove(temp_path));
    HostFile file;
    if (!file_open(file, temp_path, OPEN_CREATE_NEW, SHARE_DENY_NONE)) {
        error = open_failure_text();
        return false;
    }
    bool done = file_write(file, text.data(), text.size()) && file_sync(file);
    // The reason for a failed write is saved here because closing the file can change errno; it is
    // put back before the failure text is made.
    const int write_error = errno;
    file_close(file);
    // The data was synced before this, so the final name does not come to stand for a file whose
    // contents are still unwritten.
    if (done && !file_rename(temp_path, final_path)) {
        error = system_failure_text(final_path);
        static_cast<void>(file_remove(temp_path));
        return false;
    }
    if (!done) {
        errno = write_error;
        error = system_failure_text(temp_path);
        static_cast<void>(file_remove(temp_path));
        return false;
    }
    // Either separator may end the folder part: "C:\MAIL\NET.kesp" gives "C:\MAIL", a bare
    // "NET.kesp" gives ".", and a file directly under the root keeps the single slash.
    const std::size_t slash = final_path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? final_path.substr(0, 1) : final_path.substr(0, slash));
    // The rename changes the folder, not the file, so the folder needs a sync of its own before
    // the new name is sure to outlast a power cut.
    if (!folder_sync(folder)) {
        error = system_failure_text(folder);
        return false;
    }
    return true;
}

} // namespace kesp
