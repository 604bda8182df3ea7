// A stored message file read into a Message: the exclusive open, header and text in
// one read, the text converted and scanned.
#include "msg/msgread.hpp"

#include "host/files.hpp"
#include "host/paths.hpp"
#include "msg/folder_store.hpp"
#include "msg/text.hpp"
#include "output/buffer.hpp"

namespace kesp {

TextRead read_text(HostFile& file, Message& m) {
    std::uint8_t* text = m.text;
    m.text_length = 0;
    text[0] = '\0';
    reset_message(m);
    // One byte more than the buffer's text room shows a text that does not fit.
    return take_text(file, m, file_read(file, text, MESSAGE_BUFFER_SIZE + 1));
}

TextRead take_text(HostFile& file, Message& m, long got) {
    std::uint8_t* text = m.text;
    if (got < 0) {
        text[0] = '\0';
        return TEXT_READ_ERROR;
    }
    if (static_cast<std::size_t>(got) > MESSAGE_BUFFER_SIZE) {
        // A full buffer followed by nothing but the terminating NUL still fits.
        std::uint8_t extra;
        if (text[MESSAGE_BUFFER_SIZE] != '\0' || file_read(file, &extra, 1) != 0) {
            text[0] = '\0';
            return TEXT_TOO_LONG;
        }
        got = static_cast<long>(MESSAGE_BUFFER_SIZE);
    }
    convert_text(m, static_cast<std::uint32_t>(got));
    return TEXT_OK;
}

ReadOutcome FolderStore::read(Message& m, std::string& report) {
    const MsgEntry& entry = m.entry;
    // The name the folder scan found: "0012.msg" is opened as such, not as "12.msg".
    m.path = entry.file_name.empty() ? message_path(netmail_path, entry.number)
                                     : strip_backslash(netmail_path) + "\\" + entry.file_name;
    const std::string name = base_name(m.path);

    if ((entry.status & MF_READ_ONLY) && !set_read_only(m.path, false)) {
        report = "read_msg: can't unlock: " + name + " (" + system_failure_text(m.path) + ")";
        return READ_FAILED;
    }
    // During the pass the message is opened in the open netmail folder by the name the
    // scan listed, without its path being looked up again.
    file_size = -1;
    const bool opened = listing.listed && !entry.file_name.empty()
                            ? file_open_host(file, entry.file_name, OPEN_READ_WRITE, SHARE_DENY_ALL, &listing.folder,
                                             &file_size)
                            : file_open_host(file, host_path(m.path), OPEN_READ_WRITE, SHARE_DENY_ALL, nullptr,
                                             &file_size);
    if (!opened) {
        // A lock held by another program is the share violation of DOS; anything else
        // (permissions, a link put in the file's place since the scan) says what it is.
        const bool locked = last_open_failure() == OPEN_FAILED_LOCKED;
        const std::string reason = open_failure_text();
        if (entry.status & MF_READ_ONLY) set_read_only(m.path, true);
        report = locked ? "read_msg: can't open: " + name + ", share violation ?"
                        : "read_msg: can't open: " + name + " (" + reason + ")";
        return READ_FAILED;
    }

    // Header and text in one read, for the size the open found.
    std::uint8_t raw[MSG_HEADER_SIZE];
    m.text_length = 0;
    m.text[0] = '\0';
    reset_message(m);
    const long got = file_read_two(file, raw, MSG_HEADER_SIZE, m.text, MESSAGE_BUFFER_SIZE + 1, file_size);
    if (got < static_cast<long>(MSG_HEADER_SIZE)) {
        m.text[0] = '\0';
        return READ_CORRUPT;
    }
    m.header = header_from_bytes(raw);
    if (m.header.attribute & ATTR_SENT) return READ_SENT;
    take_header(m);
    switch (take_text(file, m, got - static_cast<long>(MSG_HEADER_SIZE))) {
    case TEXT_OK: return READ_OK;
    case TEXT_TOO_LONG: return READ_TOO_LONG;
    case TEXT_READ_ERROR: break;
    }
    return READ_ERROR;
}

void FolderStore::leave_alone(const Message& m) {
    file_close(file);
    if (m.entry.status & MF_READ_ONLY) set_read_only(m.path, true);
}

} // namespace kesp
