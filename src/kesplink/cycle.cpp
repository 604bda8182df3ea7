// The two steps of the node cycle around kesp: tossed mail taken as unsent, and what
// kesp passed on handed to the tosser's outbound folder.
#include "kesplink/cycle.hpp"
#include "kesplink/handing.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "kesplink/kesplink.hpp"
#include "msg/message.hpp"
#include "msg/msgread.hpp"
#include "msg/text.hpp"
#include "msg/msgwrite.hpp"
#include "msg/scan.hpp"
#include "msg/via.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {
namespace {

// The name a message is written under in the tosser's folder before it is numbered.
const char* const HANDING_NAME = ".kesplink.tmp";

// The numbered messages of the netmail folder, in the folder search's order.
std::vector<DirEntry> numbered_messages() {
    std::vector<DirEntry> found;
    for (DirEntry& entry : find_files(*settings.netmail_path + "\\*.msg"))
        if (!entry.name.empty() && entry.name[0] >= '0' && entry.name[0] <= '9') found.push_back(entry);
    return found;
}

std::string netmail_file(const DirEntry& entry) {
    return strip_backslash(*settings.netmail_path) + "\\" + entry.name;
}

// Opens a message for us alone, as kesp does; a message another program holds is
// reported and left for the next cycle.
bool open_message(HostFile& file, const std::string& path, OpenMode mode, const DirEntry& entry) {
    if (file_open(file, path, mode, SHARE_DENY_ALL)) return true;
    if (last_open_failure() == OPEN_FAILED_LOCKED)
        std::fprintf(stderr, "kesplink: can't open: %s, share violation ?\n", entry.name.c_str());
    else
        std::fprintf(stderr, "kesplink: can't open: %s (%s)\n", entry.name.c_str(), open_failure_text().c_str());
    return false;
}

bool read_header(HostFile& file, std::uint8_t (&raw)[MSG_HEADER_SIZE]) {
    return file_read(file, raw, MSG_HEADER_SIZE) == static_cast<long>(MSG_HEADER_SIZE);
}

// The whole file from its first byte.
bool read_whole(HostFile& file, std::string& bytes) {
    bytes.clear();
    if (!file_seek(file, 0)) return false;
    char chunk[8192];
    for (;;) {
        long got = file_read(file, chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

// Whether a FLAGS value holds the mailer's lock flag LOK among its words.
bool locked_flags(const std::string& flags) {
    std::size_t at = 0;
    while ((at = flags.find("LOK", at)) != std::string::npos) {
        bool starts = at == 0 || flags[at - 1] == ' ';
        bool ends = at + 3 == flags.size() || flags[at + 3] == ' ';
        if (starts && ends) return true;
        at += 3;
    }
    return false;
}

// The destination of the message read into `m`: the INTL's when it has one (the tosser
// routes by it), else the header's in the main zone; the point from TOPT.
NetAddress final_destination(const Message& m) {
    NetAddress dest;
    if (m.intl.dest_zone != 0) {
        dest = {m.intl.dest_zone, m.intl.dest_net, m.intl.dest_node, 0};
    } else {
        std::uint16_t zone = settings.akas.empty() ? 0 : settings.akas.front().zone;
        dest = {zone, m.header.dest_net, m.header.dest_node, 0};
    }
    if (m.topt > 0) dest.point = static_cast<std::uint16_t>(m.topt);
    return dest;
}

std::string hand_copy(const std::string& outbound_folder, std::uint32_t& next_number, const std::string& bytes) {
    // Written whole under a name the tosser does not look at, then numbered in one
    // step: the tosser never sees half a message. The name is ours: whatever an
    // interrupted run (or another account) left there goes first, and the copy is
    // created afresh, never through a link or a file that stands at the name.
    const std::string temporary = strip_backslash(outbound_folder) + "\\" + HANDING_NAME;
    file_remove(temporary);
    HostFile copy;
    const bool opened = file_open(copy, temporary, OPEN_CREATE_NEW, SHARE_DENY_ALL);
    bool written = opened && file_write(copy, bytes.data(), bytes.size()) && file_sync(copy);
    // The file that failed, and why: its host path and the system's reason.
    std::string failed = temporary;
    std::string reason;
    if (!written) reason = opened ? system_failure_text(temporary) : open_failure_text();
    file_close(copy);
    std::string copy_path;
    if (written) {
        if (std::optional<std::uint32_t> number = move_to_free_number(temporary, outbound_folder, next_number)) {
            copy_path = message_path(outbound_folder, *number);
        } else {
            // The number whose name could not be given (the last one tried).
            failed = message_path(outbound_folder, next_number - 1);
            reason = system_failure_text(failed);
        }
    }
    if (copy_path.empty()) {
        file_remove(temporary);
        std::fprintf(stderr, "kesplink: can't create: %s (%s)\n", base_name(failed).c_str(), reason.c_str());
    }
    return copy_path;
}

int kesplink_take() {
    int code = KESPLINK_OK;
    const std::int64_t since = marker_time(*settings.netmail_path);
    for (const DirEntry& entry : numbered_messages()) {
        if ((entry.attrib & DOS_ATTR_READ_ONLY) || entry_time(entry) < since) continue;
        const std::string path = netmail_file(entry);
        HostFile file;
        if (!open_message(file, path, OPEN_READ_WRITE, entry)) {
            code = KESPLINK_RETRY;
            continue;
        }
        std::uint8_t raw[MSG_HEADER_SIZE];
        if (!read_header(file, raw)) continue;   // kesp reports a corrupt message
        MsgHeader header = header_from_bytes(raw);
        if (!(header.attribute & ATTR_SENT) || (header.attribute & ATTR_LOCAL)) continue;
        header.attribute &= static_cast<std::uint16_t>(~ATTR_SENT);
        std::uint8_t word[2];
        put_u16(word, header.attribute);
        if (!file_seek(file, HDR_ATTRIBUTE) || !file_write(file, word, sizeof word)) {
            std::fprintf(stderr, "kesplink: write error: %s\n", entry.name.c_str());
            code = KESPLINK_RETRY;
            continue;
        }
        std::printf("taken: %s, tossed mail now unsent\n", entry.name.c_str());
    }
    return code;
}

int kesplink_hand(const std::string& outbound_folder) {
    int code = KESPLINK_OK;
    // Handed into the netmail folder itself, a message would be handed again at every
    // cycle, and the tosser would pack whatever kesp had not seen yet.
    if (host_path(strip_backslash(outbound_folder)) == host_path(strip_backslash(*settings.netmail_path))) {
        std::fprintf(stderr, "kesplink: %s is the netmail folder; hand needs the tosser's own folder\n",
                     outbound_folder.c_str());
        return KESPLINK_USAGE;
    }
    if (!make_vias()) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "make_vias: no memory");
    }
    std::uint32_t next_number = next_msg_number(outbound_folder);
    if (next_number < FIRST_PACKED_NUMBER) next_number = FIRST_PACKED_NUMBER;

    for (const DirEntry& entry : numbered_messages()) {
        const std::string path = netmail_file(entry);
        const bool read_only = (entry.attrib & DOS_ATTR_READ_ONLY) != 0;
        HostFile file;
        if (!open_message(file, path, OPEN_READ, entry)) {
            code = KESPLINK_RETRY;
            continue;
        }
        std::uint8_t raw[MSG_HEADER_SIZE];
        if (!read_header(file, raw)) {
            file_close(file);
            continue;
        }
        Message m;
        m.text = message_buffer.data();
        m.path = path;
        m.header = header_from_bytes(raw);
        m.header_as_read = m.header;
        if ((m.header.attribute & ATTR_SENT) || read_text(file, m) != TEXT_OK || !find_own_via(m) ||
            is_own_aka(final_destination(m))) {
            // Sent, not handled by kesp, or mail for this system: it stays.
            file_close(file);
            continue;
        }
        // Named as kesp left it: a loop kesp locked has both the flag and the attribute.
        const bool locked = locked_flags(m.flags_value);
        if (read_only || locked) {
            std::printf("kept: %s, %s: not handed to the tosser\n", entry.name.c_str(),
                        locked ? (read_only ? "locked (FLAGS LOK, read-only)" : "locked (FLAGS LOK)") : "read-only");
            file_close(file);
            continue;
        }
        std::string bytes;
        if (!read_whole(file, bytes) || bytes.size() < MSG_HEADER_SIZE) {
            std::fprintf(stderr, "kesplink: can't read: %s\n", entry.name.c_str());
            file_close(file);
            code = KESPLINK_RETRY;
            continue;
        }
        auto* header = reinterpret_cast<std::uint8_t*>(bytes.data());
        std::uint16_t attribute = get_u16(header + HDR_ATTRIBUTE);
        attribute = static_cast<std::uint16_t>((attribute | ATTR_LOCAL) & ~ATTR_SENT);
        put_u16(header + HDR_ATTRIBUTE, attribute);

        const std::string copy_path = hand_copy(outbound_folder, next_number, bytes);
        if (copy_path.empty()) {
            file_close(file);
            return KESPLINK_RETRY;   // the folder takes nothing: the next cycle tries again
        }
        // Removed while we still hold it, so that nobody works on it in between.
        if (!file_remove(path)) {
            std::fprintf(stderr, "kesplink: can't remove: %s (handed over as %s)\n", entry.name.c_str(),
                         host_path(copy_path).c_str());
            code = KESPLINK_RETRY;
        }
        file_close(file);
        std::printf("handed: %s -> %s\n", entry.name.c_str(), host_path(copy_path).c_str());
    }
    return code;
}

} // namespace kesp
