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
#include "msg/compose.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/scan.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// A new file of the message under its temporary name, and the folder whose next free
// number it is to get.
struct NewFile {
    std::string temp;
    std::string folder;
    std::uint32_t* next_number = nullptr;
    const char* function = "";
    std::string message_name;   // of the message it belongs to, for reports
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

std::string temp_path(const std::string& folder, const char* suffix, const std::string& message_name) {
    return strip_backslash(folder) + "\\" + message_name + suffix;
}

// Creates the temporary file of a new file. An earlier run's leftover of the same name
// has been dealt with at the start of the pass; one still there is not ours to keep.
bool open_temp(HostFile& file, NewFile& new_file, const std::string& folder, const char* suffix,
               std::uint32_t& next_number, const char* function, const std::string& message_name,
               int* folder_errno) {
    new_file = NewFile{temp_path(folder, suffix, message_name), folder, &next_number, function, message_name};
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
        fail(failure_text(function, error, message_name));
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
    fail(failure_text(new_file.function, error, new_file.message_name));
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
    fail(failure_text(new_file.function, error, new_file.message_name));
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

bool finish_message(Message& m) {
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
    file_close(m.handle);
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
                    const char* function, const std::string& message_name, const std::string& bytes,
                    int* folder_error) {
    if (message_failed()) return false;
    HostFile file;
    NewFile new_file;
    if (!open_temp(file, new_file, folder, suffix, next_number, function, message_name, folder_error))
        return false;
    return fill_temp(file, new_file, bytes) && keep_temp(new_file);
}

bool open_new_warning(const std::string& folder, const std::string& message_name) {
    writing_new_file = false;
    if (message_failed()) return false;
    if (!open_temp(next_new_handle, next_new_file, folder, TEMP_WARNING, next_netmail_number,
                   "new_warning_file", message_name, nullptr))
        return false;
    writing_new_file = true;
    return true;
}

bool write_msg(Message& m, const WarningText* warning, const char* diag) {
    static std::string out;   // kept between messages, so its room is reused
    message_file_bytes(compose_message(m, warning, diag), out);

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
