// write_msg: a message written in canonical layout, and the order in which the files
// of one message's handling reach the disk (see msgwrite.hpp).
//
// The whole file is composed in memory first. A rewrite in place reserves its room
// before the first byte of the old message is overwritten, and writes the new bytes
// padded with NULs to the old length before it cuts the file, so neither a full disk
// nor a kill between the write and the cut leaves the old message's tail behind the
// new one; the termination signals are held while the file is written and cut.
#include "msg/msgwrite.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/addrwords.hpp"
#include "msg/display.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/returns.hpp"
#include "msg/scan.hpp"
#include "msg/via.hpp"
#include "output/output.hpp"
#include "time/ctime.hpp"
#include "time/format.hpp"

namespace kesp {

namespace {

int as_signed(std::uint16_t value) { return static_cast<std::int16_t>(value); }

void append_serial(std::string& out, const char* keyword, const std::string& token,
                   std::uint32_t serial) {
    char hex[16];
    std::snprintf(hex, sizeof hex, " %08lx\r", static_cast<unsigned long>(serial));
    out += keyword;
    out += token;
    out += hex;
}

void append_kludges(std::string& out) {
    const Message& m = message;
    out += m.domain_line;
    char line[128];
    if (m.intl.dest_zone != 0) {
        std::snprintf(line, sizeof line, "\x01INTL %d:%d/%d %d:%d/%d\r", as_signed(m.intl.dest_zone),
                      as_signed(m.intl.dest_net), as_signed(m.intl.dest_node),
                      as_signed(m.intl.orig_zone), as_signed(m.intl.orig_net),
                      as_signed(m.intl.orig_node));
        out += line;
    }
    if (m.topt != -1 && m.topt != 0) {
        std::snprintf(line, sizeof line, "\x01TOPT %d\r", m.topt);
        out += line;
    }
    if (m.fmpt != -1 && m.fmpt != 0) {
        std::snprintf(line, sizeof line, "\x01" "FMPT %d\r", m.fmpt);
        out += line;
    }
    if (!m.msgid_address.empty()) append_serial(out, "\x01MSGID: ", m.msgid_address, m.msgid_serial);
    if (!m.reply_address.empty()) append_serial(out, "\x01REPLY: ", m.reply_address, m.reply_serial);
    if (!m.pid.empty()) out += "\x01PID: " + m.pid + "\r";
    if (!m.flags_value.empty()) out += "\x01" "FLAGS " + m.flags_value + "\r";
}

// The lines of a paragraph are joined by a blank and a soft CR; an empty line, a line
// that ends in a CR of its own, or the end of the text closes it with a hard CR.
void append_warning(std::string& out, const WarningText& warning) {
    for (std::size_t i = 0; i < warning.size(); ++i) {
        if (warning[i].empty()) {
            out += '\r';
            continue;
        }
        std::string line = substitute_vars(warning[i]);
        out += line;
        if (!line.empty() && line.back() == '\r') continue;
        bool next_has_text = i + 1 < warning.size() && !warning[i + 1].empty();
        out += next_has_text ? " \x8D" : "\r";
    }
}

// ", Jun  1 1991 at 12:00" with the zone the way the clock is kept.
std::string date_line() {
    Seconds now = clock_seconds();
    char line[128];
    if (!env_value("TZ") && !env_value("KESPTZ"))
        format_time(line, sizeof line, ", %b %e %Y at %H:%M\r", utc_fields(now));
    else if (settings.localtz)
        format_time(line, sizeof line, ", %b %e %Y at %H:%M %z\r", local_fields(now));
    else
        format_time(line, sizeof line, ", %b %e %Y at %H:%M UTC\r", utc_fields(now));
    return line;
}

// A new file of the message under its temporary name, and the folder whose next free
// number it is to get.
struct NewFile {
    std::string temp;
    std::string folder;
    std::uint32_t* next_number = nullptr;
    const char* function = "";
};

// The handling of one message, from begin_message to finish_message.
struct Handling {
    bool open = false;
    bool failed = false;
    std::string report;          // the first failure, as shown and logged
    std::string message_name;    // "12.msg", for temporary names and reports
    HostFile original;           // the message's own file, still locked
    std::int64_t original_size = -1;   // its size as read_msg found it
    std::string rewrite;         // its new bytes, once write_msg has composed them
    bool has_rewrite = false;
    std::vector<NewFile> new_files;
};
Handling handling;

// The new file write_msg is to write next (set by new_warning_file).
bool writing_new_file = false;
NewFile next_new_file;
HostFile next_new_handle;

std::string current_name() {
    return handling.open ? handling.message_name : base_name(message.path);
}

std::string failure_text(const char* function, int error, const std::string& name) {
    char text[256];
    if (no_room_error(error))
        std::snprintf(text, sizeof text, "%s: no room on disk, left unchanged: %s", function, name.c_str());
    else
        std::snprintf(text, sizeof text, "%s: %s, left unchanged: %s", function, std::strerror(error),
                      name.c_str());
    return text;
}

// A failed write: during a handling the first failure is kept for finish_message to
// report; otherwise it is shown and logged at once.
void fail(const std::string& report) {
    if (handling.open) {
        if (!handling.failed) handling.report = report;
        handling.failed = true;
        return;
    }
    show_error("%s", report.c_str());
    log_line('!', "%s", report.c_str());
}

bool folder_unusable(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

std::string temp_path(const std::string& folder, const char* suffix) {
    return strip_backslash(folder) + "\\" + current_name() + suffix;
}

// Creates the temporary file of a new file. An earlier run's leftover of the same name
// has been dealt with at the start of the pass; one still there is not ours to keep.
bool open_temp(HostFile& file, NewFile& new_file, const std::string& folder, const char* suffix,
               std::uint32_t& next_number, const char* function, int* folder_errno) {
    new_file = NewFile{temp_path(folder, suffix), folder, &next_number, function};
    file_remove(new_file.temp);
    if (file_open(file, new_file.temp, OPEN_CREATE_NEW, SHARE_DENY_NONE)) return true;
    int error = errno;
    // Only a folder that is missing or cannot take files is the folder's fault; anything
    // else (a folder standing at the temporary name, say) is this file's failure.
    if (folder_errno && folder_unusable(error)) {
        *folder_errno = error;
        return false;
    }
    if (no_room_error(error)) {
        fail(failure_text(function, error, current_name()));
    } else {
        char text[256];
        std::snprintf(text, sizeof text, "%s: can't create: %s (%s)", function, new_file.temp.c_str(),
                      open_failure_text().c_str());
        fail(text);
    }
    return false;
}

// Gives a complete temporary file the first free number of its folder, never replacing
// a file another program stored meanwhile.
bool give_number(const NewFile& new_file) {
    return move_to_free_number(new_file.temp, new_file.folder, *new_file.next_number).has_value();
}

// Fills a temporary file and closes it; a file that cannot be filled is removed.
// During a handling its bytes are pushed to the disk before it is closed: the message's
// own file is overwritten after it, and a power loss must not keep that rewrite while
// losing the file (its name follows with the folder's sync in finish_message).
bool fill_temp(HostFile& file, const NewFile& new_file, const std::string& bytes) {
    bool written = file_write(file, bytes.data(), bytes.size()) && (!handling.open || file_sync(file));
    int error = errno;
    file_close(file);
    if (written) return true;
    file_remove(new_file.temp);
    fail(failure_text(new_file.function, error, current_name()));
    return false;
}

// A complete temporary file: numbered at the end of the handling, or at once.
bool keep_temp(const NewFile& new_file) {
    if (handling.open) {
        handling.new_files.push_back(new_file);
        return true;
    }
    if (give_number(new_file)) return true;
    int error = errno;
    file_remove(new_file.temp);
    fail(failure_text(new_file.function, error, current_name()));
    return false;
}

// The folders of the message's new files synced, each once, so that the names of the
// complete temporary files are on disk before the message's own file is overwritten.
// The netmail folder is synced through the pass's open folder.
bool sync_new_file_folders() {
    const std::string netmail_path = settings.netmail_path ? strip_backslash(*settings.netmail_path) : "";
    std::vector<std::string> synced;
    for (const NewFile& new_file : handling.new_files) {
        const std::string folder = strip_backslash(new_file.folder);
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
        synced.push_back(folder);
        const HostFolder* open_folder = folder == netmail_path ? netmail_folder() : nullptr;
        if (open_folder ? folder_sync(*open_folder) : folder_sync(new_file.folder)) continue;
        fail(failure_text(new_file.function, errno, handling.message_name));
        return false;
    }
    return true;
}

} // namespace

bool rewrite_in_place(HostFile& file, std::string& bytes, std::int64_t known_size) {
    const std::size_t length = bytes.size();
    hold_signals();
    std::int64_t old_size = known_size >= 0 ? known_size : file_size(file);
    bool done = old_size >= 0 && file_reserve_keep_size(file, static_cast<std::int64_t>(length), old_size);
    if (done) {
        // Padded to the old length, so that the file holds no old bytes after the new
        // message's NUL even when the run ends before the cut.
        auto old_length = static_cast<std::size_t>(old_size);
        if (old_length > length) bytes.append(old_length - length, '\0');
        done = file_write_at(file, bytes.data(), bytes.size(), 0) &&
               (old_length <= length || file_truncate(file, static_cast<std::int64_t>(length)));
        bytes.resize(length);
    }
    int error = errno;
    release_signals();
    errno = error;
    return done;
}

void begin_message(const std::string& message_name) {
    handling = Handling{};
    handling.open = true;
    handling.message_name = message_name;
}

bool message_failed() { return handling.open && handling.failed; }

bool finish_message() {
    Handling& h = handling;
    if (!h.failed && h.has_rewrite && !h.new_files.empty()) sync_new_file_folders();
    bool rewritten = false;
    if (!h.failed && h.has_rewrite) {
        if (!rewrite_in_place(h.original, h.rewrite, h.original_size)) {
            fail(failure_text("write_msg", errno, h.message_name));
        } else {
            rewritten = true;
            // The message's new bytes reach the disk before its new files get their
            // numbers: after a power loss a numbered warning never stands beside the
            // message as it was, which the next run would handle (and warn about) again.
            // Should the sync fail, the files stay under their temporary names, and the
            // next run numbers them if the message carries the Via line.
            if (!h.new_files.empty() && !file_sync(h.original))
                fail(failure_text("write_msg", errno, h.message_name));
        }
    }
    file_close(h.original);
    file_close(message.handle);
    if (!h.failed) {
        for (std::size_t i = 0; i < h.new_files.size(); ++i) {
            if (give_number(h.new_files[i])) continue;
            // The message is rewritten already: the complete file stays under its
            // temporary name, and the next run numbers it.
            char text[256];
            std::snprintf(text, sizeof text, "%s: can't number %s (%s), the next run does",
                          h.new_files[i].function, h.new_files[i].temp.c_str(), std::strerror(errno));
            fail(text);
            break;
        }
    } else if (!rewritten) {
        for (const NewFile& new_file : h.new_files) file_remove(new_file.temp);
    }
    h.open = false;
    if (!h.failed) {
        write_held_log_lines();
        return true;
    }
    drop_held_log_lines();
    show_error("%s", h.report.c_str());
    log_line('!', "%s", h.report.c_str());
    return false;
}

std::optional<std::uint32_t> move_to_free_number(const std::string& temp, const std::string& folder,
                                                 std::uint32_t& next_number) {
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    for (;;) {
        std::uint32_t number = next_number;
        if (number != largest) next_number = number + 1;
        LinkResult result = file_move_new(temp, message_path(folder, number));
        if (result == LINK_DONE) return number;
        if (result == LINK_FAILED || number == largest) return std::nullopt;
    }
}

bool write_new_file(const std::string& folder, const char* suffix, std::uint32_t& next_number,
                    const char* function, const std::string& bytes, int* folder_error) {
    if (message_failed()) return false;
    HostFile file;
    NewFile new_file;
    if (!open_temp(file, new_file, folder, suffix, next_number, function, folder_error)) return false;
    return fill_temp(file, new_file, bytes) && keep_temp(new_file);
}

bool open_new_warning(const std::string& folder) {
    writing_new_file = false;
    if (message_failed()) return false;
    if (!open_temp(next_new_handle, next_new_file, folder, TEMP_WARNING, next_netmail_number,
                   "new_warning_file", nullptr))
        return false;
    writing_new_file = true;
    return true;
}

bool write_msg(const WarningText* warning, const char* diag) {
    Message& m = message;
    if (settings.domain_map) domain_gate();
    if (diag) msg_texts.diag = diag;
    static std::string out;   // kept between messages, so its room is reused
    out.clear();

    update_address_words(m);
    std::uint8_t header[MSG_HEADER_SIZE];
    header_to_bytes(m.header, header);
    out.append(reinterpret_cast<const char*>(header), MSG_HEADER_SIZE);
    append_kludges(out);
    if (warning) append_warning(out, *warning);
    for (const TextPiece& piece : m.pieces)
        out.append(reinterpret_cast<const char*>(m.text + piece.position), piece.length);
    out += m.tail_line_1;
    out += m.tail_line_2;
    if (m.via_entry < via_list.size()) out += via_list[m.via_entry];
    else if (!via_list.empty()) out += via_list.front();
    out += date_line();
    out += '\0';

    if (writing_new_file) {
        writing_new_file = false;
        return fill_temp(next_new_handle, next_new_file, out) && keep_temp(next_new_file);
    }
    if (!m.handle.is_open() || message_failed()) return false;
    if (handling.open) {
        // The message's own file is rewritten last, after its new files exist.
        handling.original = std::move(m.handle);
        handling.original_size = m.file_size;
        handling.rewrite.swap(out);
        handling.has_rewrite = true;
        return true;
    }
    bool done = rewrite_in_place(m.handle, out, m.file_size);
    int error = errno;
    file_close(m.handle);
    if (!done) fail(failure_text("write_msg", error, base_name(m.path)));
    return done;
}

void reset_msgwrite_state() {
    handling = Handling{};
    writing_new_file = false;
    next_new_file = NewFile{};
    next_new_handle = HostFile{};
}

} // namespace kesp
