// Writing messages: the canonical layout, the rewrite in place, new files under
// temporary names, and the order in which one message's files reach the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "msg/message.hpp"

namespace kesp {

// Writes the message in canonical layout (compose_message) into its open handle and
// closes it.
// `warning` and `diag` may be null. The whole file is composed in memory first.
//  - Into the message's own file, during a message's handling (begin_message): the
//    bytes are kept until finish_message rewrites the file.
//  - Into the message's own file otherwise: rewritten at once (rewrite_in_place).
//  - Into a new file (new_warning_file): written complete under its temporary name,
//    numbered by finish_message, or at once outside a message's handling.
// False when the bytes could not be written (reported; nothing partial is left).
bool write_msg(Message& m, const WarningText* warning, const char* diag);

// One message's handling as one unit, so that a kill, a power cut or a full disk at any
// point leaves the message either pending (untouched, or touched only by a rewrite
// nobody can tell from the original) with no new file visible, or handled with each of
// its new files present once and complete. The order of the writes:
//   1. each new file (bad-mail copy, warning) written complete under a temporary name
//      in its own folder, "<message name>" + TEMP_BAD_MAIL or TEMP_WARNING, which the
//      "*.msg" search does not match, and synced; then each of their folders synced
//      once, so that bytes and names are on disk before the message is overwritten;
//   2. the message's own file rewritten in place: its room reserved without changing
//      its size, the new bytes padded with NULs to the old length in one write, then
//      the file cut behind them;
//   3. each temporary file moved to the next free message number of its folder, never
//      replacing a file (file_move_new);
//   4. the log lines held since the message was read written.
// A run that finds a temporary file at its start finishes step 3 when the message
// carries this system's Via line (it was rewritten) and removes it otherwise.
constexpr const char* TEMP_BAD_MAIL = ".kesp-badmail";
constexpr const char* TEMP_WARNING = ".kesp-warning";
// Starts the handling of the message read into `message` (its file is open).
void begin_message(const std::string& message_name);
// The folder syncs of step 1, then steps 2-4. False when a write or sync of the message
// failed: then every temporary file is removed (or, when the message was already
// rewritten, kept for the next run), the held log lines are dropped, the failure is
// shown and logged, and the caller ends the run.
bool finish_message(Message& m);
// Whether a write of the current message's handling has failed (later writes of the
// message are then left undone).
bool message_failed();
// Writes `bytes` as a new file of `folder` for the current message: under its temporary
// name, numbered by finish_message (at once outside a message's handling, with
// `next_number` raised past the number taken). `function` names the writer in reports.
// False when it cannot be written: a folder that does not exist or cannot be written
// gives the errno value in `folder_error` (when not null) and leaves the handling
// going; any other failure (a full disk) fails the handling.
bool write_new_file(const std::string& folder, const char* suffix, std::uint32_t& next_number,
                    const char* function, const std::string& message_name, const std::string& bytes,
                    int* folder_error = nullptr);
// Moves the complete file `temp` to the first free message number of `folder` from
// `next_number` on, never replacing a file another program stored meanwhile;
// `next_number` ends past the number tried last. The number taken, or nothing when
// none could be had.
std::optional<std::uint32_t> move_to_free_number(const std::string& temp, const std::string& folder,
                                                 std::uint32_t& next_number);
// Opens the temporary file of a new warning in `folder` for the next write_msg.
bool open_new_warning(const std::string& folder, const std::string& message_name);
// Puts `bytes` in place of the open file's contents: the room reserved without changing
// the file's size, the bytes padded with NULs to the old length written at 0 in one
// write, then the file cut behind them. False, with the file as it was, when the room
// cannot be had. `known_size` is the file's size when the caller knows it (read_msg
// found it, and the lock has been held since), -1 to ask the file.
bool rewrite_in_place(HostFile& file, std::string& bytes, std::int64_t known_size = -1);

// No message in handling (a file it held closed) and no new warning file open, as at
// start (part of reset_msg_state).
void reset_msgwrite_state();

} // namespace kesp
