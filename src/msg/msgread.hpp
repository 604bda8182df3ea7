// Reading a stored message file into a Message. The folder store's read and
// leave_alone (msg/folder_store.hpp) are defined in msgread.cpp.
#pragma once

#include "host/files.hpp"
#include "msg/message.hpp"

namespace kesp {

enum TextRead {
    TEXT_OK,          // text read, converted and scanned
    TEXT_TOO_LONG,    // more text than the buffer holds: the message must be left alone
    TEXT_READ_ERROR,  // the text could not be read
};

// Reads the text from the current position of `file` (just behind the header) into
// m.text (MESSAGE_BUFFER_SIZE + 1 bytes), and converts and scans it.
TextRead read_text(HostFile& file, Message& m);
// The rest of read_text once `got` bytes (-1 for a read error) have been read into
// m.text from the text's start: the check for a text that does not fit (one more byte
// is read from `file`), the conversion and the scan.
TextRead take_text(HostFile& file, Message& m, long got);

} // namespace kesp
