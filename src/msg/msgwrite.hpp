// Writing stored message files: one message's handling as one unit, new files under
// temporary names, the rewrite in place. The folder store's begin_handling,
// copy_to_bad_mail, open_new_message, add_message, rewrite and finish_handling
// (msg/folder_store.hpp) are defined in msgwrite.cpp.
//
// One message's handling is one unit, so that a kill, a power cut or a full disk at any
// point leaves the message either pending (untouched, or touched only by a rewrite
// nobody can tell from the original) with no new file visible, or handled with each of
// its new files present once and complete. The order of the writes:
//   1. each new file (bad-mail copy, warning) written complete under a temporary name
//      in its own folder, "<message name>" + TEMP_BAD_MAIL or TEMP_WARNING, which the
//      "*.msg" search does not match, and synced; then each of their folders synced
//      once, so that bytes and names are on disk before the message is overwritten;
//   2. the message's own file rewritten in place: its room reserved without changing
//      its size, the new bytes padded with NULs to the old length in one write, then
//      the file cut behind them (and synced, when it has new files);
//   3. each temporary file moved to the next free message number of its folder, never
//      replacing a file (file_move_new);
//   4. the log lines held since the message was read written (by the pass).
// A run that finds a temporary file at its start finishes step 3 when the message
// carries this system's Via line (it was rewritten) and removes it otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files.hpp"

namespace kesp {

constexpr const char* TEMP_BAD_MAIL = ".kesp-badmail";
constexpr const char* TEMP_WARNING = ".kesp-warning";

// A new file of the message in hand under its temporary name, and the folder whose next
// free number it is to get.
struct NewFile {
    std::string temp;
    std::string folder;
    std::uint32_t* next_number = nullptr;
    const char* function = "";   // the writer named in reports
};

// The handling of the message in hand, from begin_handling to finish_handling.
struct MessageHandling {
    bool open = false;
    bool failed = false;
    std::string report;          // the first failure, as shown and logged
    std::string message_name;    // "12.msg", for temporary names and reports
    bool was_read_only = false;  // the file had the read-only attribute when read
    std::string rewrite;         // the message's new bytes, once composed
    bool has_rewrite = false;
    std::vector<NewFile> new_files;   // complete, waiting for their numbers
    // The new message opened by open_new_message, for the next add_message.
    bool writing_new_file = false;
    NewFile next_new_file;
    HostFile next_new_handle;
};

// Writes `bytes` as a new file of `folder` for the message in hand: under its
// temporary name, numbered by finish_handling. `function` names the writer in reports.
// False when it cannot be written: a folder that does not exist or cannot be written
// gives the errno value in `folder_error` (when not null) and leaves the handling
// going; any other failure (a full disk) fails the handling.
bool write_new_file(MessageHandling& handling, const std::string& folder, const char* suffix,
                    std::uint32_t& next_number, const char* function, const std::string& bytes,
                    int* folder_error = nullptr);
// Moves the complete file `temp` to the first free message number of `folder` from
// `next_number` on, never replacing a file another program stored meanwhile;
// `next_number` ends past the number tried last. The number taken, or nothing when
// none could be had.
std::optional<std::uint32_t> move_to_free_number(const std::string& temp, const std::string& folder,
                                                 std::uint32_t& next_number);
// Puts `bytes` in place of the open file's contents: the room reserved without changing
// the file's size, the bytes padded with NULs to the old length written at 0 in one
// write, then the file cut behind them. False, with the file as it was, when the room
// cannot be had. `known_size` is the file's size when the caller knows it (the open
// found it, and the lock has been held since), -1 to ask the file.
bool rewrite_in_place(HostFile& file, std::string& bytes, std::int64_t known_size = -1);

} // namespace kesp
