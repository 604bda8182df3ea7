// Reading a stored message file: exclusive open, header, text, the kludge lines cut out
// and parsed, messages already handled or looping recognised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "msg/message.hpp"

namespace kesp {

enum TextRead {
    TEXT_OK,          // text read, converted and scanned
    TEXT_TOO_LONG,    // more text than the buffer holds: the message must be left alone
    TEXT_READ_ERROR,  // the text could not be read
};

// Reads and prepares the message of m.entry into `m`. Afterwards the file is closed
// (the entry has MF_SKIP or MF_CORRUPT; a read-only file is read-only again) or still
// open for the rewrite, and then its addresses are settled and the delivery checks
// have set its problem bits. Ends the run when the file cannot be unlocked or opened.
// m.text must point at a buffer of MESSAGE_BUFFER_SIZE + 1 bytes.
void read_msg(Message& m);
// The numbered message files of the netmail folder that read_msg may open: regular
// files with one name. Every other numbered "*.msg" entry (a symbolic link, a second
// hard link, a FIFO, socket, device or folder) is logged once,
// "process_net: left alone: 5.msg (symbolic link)", and never opened.
std::vector<DirEntry> message_files(const std::string& folder);
// Reads the text from the current position of `file` into m.text (MESSAGE_BUFFER_SIZE
// + 1 bytes), and converts and scans it.
TextRead read_text(HostFile& file, Message& m);
// The rest of read_text once `got` bytes (-1 for a read error) have been read into
// m.text from the text's start: the check for a text that does not fit (one more byte
// is read from `file`), the conversion and the scan.
TextRead take_text(HostFile& file, Message& m, long got);

} // namespace kesp
