// Reading a stored message: exclusive open, header, text, the kludge lines cut out
// and parsed, messages already handled or looping recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/dirsearch.hpp"

#include "msg/message.hpp"


namespace kesp {

enum TextRead {
    TEXT_OK,          // text read, converted and scanned
    TEXT_TOO_LONG,    // more text than the buffer holds: the message must be left alone
    TEXT_READ_ERROR,  // the text could not be read
};

// Reads and prepares the message of `entry` into `message`. Afterwards the file is
// closed (the entry has MF_SKIP or MF_CORRUPT; a read-only file is read-only again)
// or still open for the rewrite, and then its addresses are settled and the delivery
// checks have set its problem bits: read_msg ends by calling resolve_addresses, which
// runs run_checks. Ends the run when the file cannot be unlocked or
// opened. message.text must point at a buffer of MESSAGE_BUFFER_SIZE + 1 bytes.
void read_msg(MsgEntry& entry);
// The numbered message files of the netmail folder that read_msg may open: regular
// files with one name. Every other numbered "*.msg" entry (a symbolic link, a second
// hard link, a FIFO, socket, device or folder) is logged once,
// "process_net: left alone: 5.msg (symbolic link)", and never opened.
std::vector<DirEntry> message_files(const std::string& folder);
// Empties the message for the next one (its text buffer stays).
void reset_message();
// Reads the text from the current position of message.handle, NULs turned into CRs,
// trailing blanks and line ends trimmed, kludge lines cut out and parsed.
TextRead read_text();
// The rest of read_text once `got` bytes (-1 for a read error) have been read into
// message.text from the text's start: the check for a text that does not fit, the
// conversion and the scan.
TextRead take_text(long got);
// The conversion and scan of read_text for `length` bytes already in message.text.
void convert_text(std::uint32_t length);
// The position of this system's Via line in the text (the entry gets MF_SKIP), or none.
std::optional<std::uint32_t> find_own_via(MsgEntry& entry);
// Sets MF_ROUTE_ERROR when a foreign Via line follows this system's one.
void check_route_error(MsgEntry& entry, std::uint32_t via_position);

} // namespace kesp
