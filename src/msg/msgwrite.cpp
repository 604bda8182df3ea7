// One message's handling in the netmail folder, and the order in which its files reach
// the disk (see msgwrite.hpp).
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
#include "msg/folder_store.hpp"
#include "msg/message.hpp"

namespace kesp {

namespace {

std::string failure_text(const char* function, int error, const std::string& name) {
    char text[256];
    if (no_room_error(error))
        std::snprintf(text, sizeof text, "%s: no room on disk, left unchanged: %s", function, name.c_str());
    else
        std::snprintf(text, sizeof text, "%s: %s, left unchanged: %s", function, std::strerror(error),
                      name.c_str());
    return text;
}

// A failed write: the first failure is kept for finish_handling to report, and the
// handling's later writes are left undone.
void fail(MessageHandling& h, const std::string& report) {
    if (!h.failed) h.report = report;
    h.failed = true;
}

bool folder_unusable(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

// Creates the temporary file of a new file. An earlier run's leftover of the same name
// has been dealt with at the start of the pass; one still there is not ours to keep.
bool open_temp(MessageHandling& h, HostFile& file, NewFile& new_file, const std::string& folder,
               const char* suffix, std::uint32_t& next_number, const char* function, int* folder_errno) {
    new_file = NewFile{strip_backslash(folder) + "\\" + h.message_name + suffix, folder, &next_number, function};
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
        fail(h, failure_text(function, error, h.message_name));
    } else {
        char text[256];
        std::snprintf(text, sizeof text, "%s: can't create: %s (%s)", function, new_file.temp.c_str(),
                      open_failure_text().c_str());
        fail(h, text);
    }
    return false;
}

// Fills a temporary file, pushes its bytes to the disk and closes it; a file that
// cannot be filled is removed. The message's own file is overwritten after it, and a
// power loss must not keep that rewrite while losing the file (its name follows with
// the folder's sync in finish_handling). A complete file waits for its number.
bool fill_temp(MessageHandling& h, HostFile& file, const NewFile& new_file, const std::string& bytes) {
    bool written = file_write(file, bytes.data(), bytes.size()) && file_sync(file);
    int error = errno;
    file_close(file);
    if (!written) {
        file_remove(new_file.temp);
        fail(h, failure_text(new_file.function, error, h.message_name));
        return false;
    }
    h.new_files.push_back(new_file);
    return true;
}

// Gives a complete temporary file the first free number of its folder, never replacing
// a file another program stored meanwhile.
bool give_number(const NewFile& new_file) {
    return move_to_free_number(new_file.temp, new_file.folder, *new_file.next_number).has_value();
}

// The folders of the message's new files synced, each once, so that the names of the
// complete temporary files are on disk before the message's own file is overwritten.
// The netmail folder is synced through the pass's open folder.
void sync_new_file_folders(MessageHandling& h, const std::string& netmail_path, const FolderListing& listing) {
    std::vector<std::string> synced;
    for (const NewFile& new_file : h.new_files) {
        const std::string folder = strip_backslash(new_file.folder);
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
        synced.push_back(folder);
        const bool open_folder = listing.listed && folder == strip_backslash(netmail_path);
        if (open_folder ? folder_sync(listing.folder) : folder_sync(new_file.folder)) continue;
        fail(h, failure_text(new_file.function, errno, h.message_name));
        return;
    }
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

bool write_new_file(MessageHandling& handling, const std::string& folder, const char* suffix,
                    std::uint32_t& next_number, const char* function, const std::string& bytes,
                    int* folder_error) {
    if (handling.failed) return false;
    HostFile file;
    NewFile new_file;
    return open_temp(handling, file, new_file, folder, suffix, next_number, function, folder_error) &&
           fill_temp(handling, file, new_file, bytes);
}

void FolderStore::begin_handling(const Message& m) {
    handling = MessageHandling{};
    handling.open = true;
    handling.message_name = base_name(m.path);
    handling.was_read_only = (m.entry.status & MF_READ_ONLY) != 0;
}

CopyOutcome FolderStore::copy_to_bad_mail(const Message& m, int& folder_error) {
    folder_error = 0;
    if (!bad_mail_path) return COPY_FOLDER_UNUSABLE;
    if (write_new_file(handling, *bad_mail_path, TEMP_BAD_MAIL, next_badmail_number, "write_bad_mail_copy",
                       bad_mail_copy_bytes(m), &folder_error))
        return COPY_MADE;
    return handling.failed ? COPY_FAILED : COPY_FOLDER_UNUSABLE;
}

bool FolderStore::open_new_message(const Message&) {
    MessageHandling& h = handling;
    h.writing_new_file = false;
    if (h.failed) return false;
    if (!open_temp(h, h.next_new_handle, h.next_new_file, netmail_path, TEMP_WARNING, next_netmail_number,
                   "new_warning_file", nullptr))
        return false;
    h.writing_new_file = true;
    return true;
}

bool FolderStore::add_message(const ComposedMessage& composed) {
    MessageHandling& h = handling;
    if (!h.writing_new_file) return false;
    h.writing_new_file = false;
    std::string bytes;
    message_file_bytes(composed, bytes);
    return fill_temp(h, h.next_new_handle, h.next_new_file, bytes);
}

bool FolderStore::rewrite(const Message& m, const ComposedMessage& composed, bool read_only) {
    // The message's own file is rewritten last, in finish_handling, after its new files
    // exist; only its first rewrite counts.
    const bool kept = !handling.failed && file.is_open() && !handling.has_rewrite;
    if (kept) {
        message_file_bytes(composed, handling.rewrite);
        handling.has_rewrite = true;
    }
    // The attribute goes back at once: should the run end before the rewrite, the
    // message is taken again, read-only as it was.
    if (read_only) set_read_only(m.path, true);
    return kept;
}

bool FolderStore::finish_handling(const Message& m, std::string& report) {
    MessageHandling& h = handling;
    if (!h.failed && h.has_rewrite && !h.new_files.empty()) sync_new_file_folders(h, netmail_path, listing);
    bool rewritten = false;
    if (!h.failed && h.has_rewrite) {
        if (!rewrite_in_place(file, h.rewrite, file_size)) {
            fail(h, failure_text("write_msg", errno, h.message_name));
        } else {
            rewritten = true;
            // The message's new bytes reach the disk before its new files get their
            // numbers: after a power loss a numbered warning never stands beside the
            // message as it was, which the next run would handle (and warn about) again.
            // Should the sync fail, the files stay under their temporary names, and the
            // next run numbers them if the message carries the Via line.
            if (!h.new_files.empty() && !file_sync(file)) fail(h, failure_text("write_msg", errno, h.message_name));
        }
    }
    file_close(file);
    if (!h.failed) {
        for (const NewFile& new_file : h.new_files) {
            if (give_number(new_file)) continue;
            // The message is rewritten already: the complete file stays under its
            // temporary name, and the next run numbers it.
            char text[256];
            std::snprintf(text, sizeof text, "%s: can't number %s (%s), the next run does", new_file.function,
                          new_file.temp.c_str(), std::strerror(errno));
            fail(h, text);
            break;
        }
    } else if (!rewritten) {
        for (const NewFile& new_file : h.new_files) file_remove(new_file.temp);
    }
    h.open = false;
    if (!h.failed) return true;
    // The message stays as it was (read-only again when it was).
    if (h.was_read_only) set_read_only(m.path, true);
    report = h.report;
    return false;
}

} // namespace kesp
