// A JAM message base on disk: its four files opened, messages read by number, headers
// rewritten, messages added, and Kesp's position in the area.
//
// Sharing. Other programs (the tosser, a reader, an NNTP server) use the base at the
// same time. Readers take no lock. Every write takes a write lock on the first byte of
// .jhr without waiting, holds it for the one message only, and re-reads the base
// header under it; a message read earlier is written back only when the mod counter
// is still the one it was read under, or has moved only by this program's own writes
// since (a warning added while the message was in hand). A lock held by another
// program makes the write give JAM_LOCKED and change nothing; the message waits for
// the next run.
//
// Order of writes. Each write first raises the mod counter (so that a program that
// read the base before sees the change, even if this one is killed half-way), then:
//
//   rewrite, same header size       new text (if any) appended to .jdt, synced;
//                                   the header written over the old one (and the
//                                   index record when the receiver's CRC changed);
//                                   .jhr (and .jdx) synced
//   rewrite, other header size      new text (if any) appended to .jdt, synced; the
//                                   header appended to .jhr, synced; the index record
//                                   repointed at it, synced; the old header marked
//                                   deleted with text length 0, synced
//   new message                     text appended to .jdt, synced; header appended to
//                                   .jhr, synced; index record appended to .jdx,
//                                   synced; the active count raised, synced
//
// So nothing points at bytes that are not on disk yet: a kill or a power cut at any
// step leaves every index record pointing at a complete header whose text is complete
// (at worst a header or text at the end of a file that nothing points at, and the mod
// counter raised). A write that fails (a full disk, the file-size limit, an I/O error)
// is undone in the reverse order: appended bytes cut off, overwritten bytes and the
// mod counter written back, so the base is as it was.
//
// A header that shrinks is appended too, as one that grows: written in place it would
// leave bytes between it and the next header that are no header.
//
// Kesp's position in the area is kept in a file of its own beside the base,
// "<base>.kesp" (see jam_position_file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "msg/jam_format.hpp"

namespace kesp {

enum JamResult {
    JAM_OK,
    JAM_NO_MESSAGE,   // no such number, or its index record has no header
    JAM_DAMAGED,      // the files do not hold what the format says (error names it)
    JAM_LOCKED,       // another program holds the base's lock; nothing was written
    JAM_CHANGED,      // changed by another program since the message was read
    JAM_FAILED,       // the system refused a read or write (a full disk, ...)
};

// An open base. Move-only (its files are).
struct JamBase {
    std::string path;   // as given: the DOS path without extension
    std::string name;   // its host path without extension, for reports
    bool writable = false;
    HostFile jhr, jdt, jdx, jlr;   // jlr may be closed: the base has no .jlr
    JamBaseHeader header;          // as last read
    // The run of mod counter values this program's own writes went through, from the
    // value before the first to the value after the last, while no other program wrote.
    bool own_run = false;
    std::uint32_t own_from = 0;
    std::uint32_t own_to = 0;
};

// A message as read, and where it stands in the base.
struct JamRead {
    std::uint32_t number = 0;
    JamIndexRecord index;
    JamMessage message;
    std::uint32_t header_size = 0;   // fixed part and subfields, as stored
    std::uint32_t mod_counter = 0;   // of the base when the message was read
};

// The host path of one of the base's files: `extension` is "jhr", "jdt", "jdx" or "jlr".
std::string jam_file_path(const std::string& dos_path, const char* extension);

// Opens the base `dos_path` (the path without extension) and reads its base header.
// Its files must be regular files, never symbolic links; opened for writing, each must
// have one name only. .jlr may be missing. False with `error` set when a file cannot
// be opened or the base header is damaged.
bool jam_open(JamBase& base, const std::string& dos_path, bool writable, std::string& error);
void jam_close(JamBase& base);

// Reads the base header again (JAM_DAMAGED, JAM_FAILED).
JamResult jam_read_base_header(JamBase& base, std::string& error);
// The number of complete index records; message numbers run from
// base.header.base_msg_num to base_msg_num + count - 1.
std::uint32_t jam_index_count(JamBase& base);
// The numbers above `position` whose index records have a header, in number order
// (a cut-off last index record is not one).
std::vector<std::uint32_t> jam_numbers_after(JamBase& base, std::uint32_t position);

// Reads message `number`: index record, header, subfields and text. JAM_NO_MESSAGE
// for a number outside the index or a record without header; JAM_DAMAGED when any of
// it is not as the format says, with `error` naming the base and the number.
JamResult jam_read_message(JamBase& base, std::uint32_t number, JamRead& out, std::string& error);

// Writes `changed` (its fixed header, subfields and text) as the new version of the
// message `read`, in the order of writes above. The message keeps its number (and the
// message number field of its header stays as `changed` has it, even where a peer
// wrote a wrong one); CRCs and the text's place are set here. JAM_LOCKED or JAM_CHANGED without writing anything;
// JAM_FAILED (undone) or JAM_DAMAGED with `error` set.
JamResult jam_rewrite_message(JamBase& base, const JamRead& read, const JamMessage& changed, std::string& error);
// Adds `message` at the end of the area; `number` gets its message number. The
// message number in its header, the CRCs and the text's place are set here.
JamResult jam_add_message(JamBase& base, const JamMessage& message, std::uint32_t& number, std::string& error);

// Kesp's position in the area: the highest message number that the passes have
// finished with, all below it handled or left alone. The file "<base>.kesp" beside
// the base holds it as one decimal line; kept apart from .jlr, whose records are
// users' positions that readers show and user maintenance purges, and which is
// shared with other programs: this file is Kesp's alone and replaced in one rename.
std::string jam_position_file(const std::string& dos_path);
// The position, 0 when the file does not exist (every message is new). False with
// `error` set when it cannot be read or does not hold a number.
bool jam_read_position(const std::string& dos_path, std::uint32_t& position, std::string& error);
// Replaces the position: a new file written and synced under a temporary name, renamed
// over the old one, the folder synced. False with `error` set (the old position
// stays) when it cannot be written.
bool jam_write_position(const std::string& dos_path, std::uint32_t position, std::string& error);
// Replaces the small file `final_path` (a DOS path) by `text` in the same way.
bool jam_replace_file(const std::string& final_path, const std::string& text, std::string& error);

// A message's handling that adds messages to the area or makes a bad-mail copy, as one
// unit under one hold of the lock. Its order of writes:
//
//   the mod counter raised; the texts (the message's new one, if any, and those of the
//   new messages) appended to .jdt, synced; the headers (the message's new version and
//   the new messages') appended to .jhr, synced; the pending file "<base>.kesp-pending"
//   written and synced, naming all of it; then the message's index record repointed at
//   its new header, synced: from here on the message is handled; then the new
//   messages' index records appended and the active count raised, synced; the old
//   header marked deleted with text length 0, synced.
//
// A write that fails before the repoint is undone (the base as it was, the pending
// file removed). A run stopped after it leaves the pending file, and the next run
// finishes the unit (jam_finish_pending): the new messages' index records that are
// not there yet are appended, and the bad-mail copy numbered. So each new message and
// the copy is present once, or the message is still as it was and nothing of its
// handling can be seen.
struct JamUnit {
    const JamRead* read = nullptr;   // the message handled, as read
    JamMessage changed;              // its new version
    std::vector<JamMessage> added;   // the new messages, in order
    std::string bad_mail_temp;       // the complete bad-mail copy under its temporary name, or ""
};
// `numbers` gets the new messages' numbers. JAM_LOCKED or JAM_CHANGED without writing
// anything; JAM_FAILED with `error`: undone when `pending_left` is false; else the
// pending file (and the bad-mail copy it names) is left for the next run, which
// finishes the unit when the message's index record was repointed and drops it when
// it was not.
JamResult jam_commit_unit(JamBase& base, const JamUnit& unit, std::vector<std::uint32_t>& numbers, bool& pending_left,
                          std::string& error);

// The pending file of a unit in progress, "<base>.kesp-pending" (a DOS path).
std::string jam_pending_file(const std::string& dos_path);
// What a pending file a stopped run left says.
struct JamPending {
    bool found = false;           // there is one
    bool committed = false;       // the message was handled: the unit is finished now
    std::string bad_mail_temp;    // its bad-mail copy's temporary name, or "": the caller
                                  // numbers it (committed) or removes it, then the file
};
// Finishes the unit of a pending file under the lock (the new messages' missing index
// records appended), or finds it was never committed. JAM_LOCKED when another program
// holds the lock (the next run tries again); JAM_DAMAGED when the file cannot be read.
JamResult jam_finish_pending(JamBase& base, JamPending& pending, std::string& error);

} // namespace kesp
