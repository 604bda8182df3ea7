// The two steps of the node cycle on a JAM netmail area (see kesplink.hpp): tossed
// mail taken as unsent, and what kesp passed on handed to the tosser's outbound
// folder as "*.msg" files, the JAM message marked Sent after its copy is there.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/settings.hpp"
#include "host/paths.hpp"
#include "kesplink/cycle.hpp"
#include "kesplink/handing.hpp"
#include "kesplink/kesplink.hpp"
#include "msg/jam_base.hpp"
#include "msg/addrwords.hpp"
#include "msg/jam_message.hpp"
#include "msg/message.hpp"
#include "msg/scan.hpp"
#include "msg/text.hpp"
#include "msg/via.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {
namespace {

// How a message is named on standard output: "NETMAIL #12".
std::string message_name(std::uint32_t number) {
    return base_name(*settings.jam_path) + " #" + std::to_string(number);
}

bool open_base(JamBase& base) {
    std::string error;
    if (jam_open(base, *settings.jam_path, true, error)) return true;
    std::fprintf(stderr, "kesplink: can't open the JAM netmail base: %s\n", error.c_str());
    return false;
}

// Whether the base exists at all: the tosser makes it at its first toss.
bool base_exists() { return file_exists(*settings.jam_path + ".jhr") || file_exists(*settings.jam_path + ".jdx"); }

// Writes `changed` as the new version of the message read; false (reported) when it
// must wait for the next cycle.
bool write_back(JamBase& base, const JamRead& read, const JamMessage& changed) {
    std::string error;
    const JamResult result = jam_rewrite_message(base, read, changed, error);
    if (result == JAM_OK) return true;
    std::fprintf(stderr, "kesplink: %s: %s\n", message_name(read.number).c_str(), error.c_str());
    return false;
}

} // namespace

int kesplink_take_jam() {
    if (!base_exists()) return KESPLINK_OK;
    JamBase base;
    if (!open_base(base)) return KESPLINK_RETRY;
    std::uint32_t position = 0;
    std::string error;
    if (!jam_read_position(*settings.jam_path, position, error)) {
        std::fprintf(stderr, "kesplink: %s\n", error.c_str());
        return KESPLINK_RETRY;
    }
    int code = KESPLINK_OK;
    for (std::uint32_t number : jam_numbers_after(base, position)) {
        JamRead read;
        if (jam_read_message(base, number, read, error) != JAM_OK) continue;   // kesp reports a damaged one
        const std::uint32_t attribute = read.message.header.attribute;
        // Locked messages are left alone, as read-only ones in a folder.
        if (!(attribute & JAM_ATTR_SENT) || (attribute & (JAM_ATTR_LOCAL | JAM_ATTR_LOCKED | JAM_ATTR_DELETED))) continue;
        JamMessage unsent = read.message;
        unsent.header.attribute &= ~JAM_ATTR_SENT;
        if (!write_back(base, read, unsent)) {
            code = KESPLINK_RETRY;
            continue;
        }
        std::printf("taken: %s, tossed mail now unsent\n", message_name(number).c_str());
    }
    jam_close(base);
    return code;
}

int kesplink_hand_jam(const std::string& outbound_folder) {
    if (!base_exists()) return KESPLINK_OK;
    if (!make_vias()) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "make_vias: no memory");
    }
    JamBase base;
    if (!open_base(base)) return KESPLINK_RETRY;
    std::uint32_t next_number = next_msg_number(outbound_folder);
    if (next_number < FIRST_PACKED_NUMBER) next_number = FIRST_PACKED_NUMBER;
    int code = KESPLINK_OK;
    std::string error;
    for (std::uint32_t number : jam_numbers_after(base, 0)) {
        JamRead read;
        if (jam_read_message(base, number, read, error) != JAM_OK) continue;
        const std::uint32_t attribute = read.message.header.attribute;
        if (attribute & (JAM_ATTR_SENT | JAM_ATTR_DELETED)) continue;
        FtsMessage fts = fts_from_jam(read.message);
        const std::size_t length = fts.text.size() - 1;
        if (length > MESSAGE_BUFFER_SIZE) continue;   // kesp left it alone: not handled
        Message m;
        m.text = message_buffer.data();
        m.path = message_name(number);
        m.header = fts.header;
        m.header_as_read = m.header;
        reset_message(m);
        std::memcpy(m.text, fts.text.data(), length);
        m.text[length] = '\0';
        convert_text(m, static_cast<std::uint32_t>(length));
        // Not handled by kesp, or mail for this system: it stays.
        if (!find_own_via(m) || is_own_aka(final_destination(m))) continue;
        if ((attribute & JAM_ATTR_LOCKED) || locked_flags(m.flags_value)) {
            std::printf("kept: %s, locked: not handed to the tosser\n", message_name(number).c_str());
            continue;
        }
        fts.header.attribute = static_cast<std::uint16_t>((fts.header.attribute | ATTR_LOCAL) & ~ATTR_SENT);
        // The zone and point words, as the tosser fills them when it stores a message
        // in a folder: the copy is what the folder node's cycle hands over.
        fts.header.fill = address_words(m, settings.akas.empty() ? 0 : settings.akas.front().zone);
        const std::string copy_path = hand_copy(outbound_folder, next_number, fts_bytes(fts));
        if (copy_path.empty()) {
            jam_close(base);
            return KESPLINK_RETRY;   // the folder takes nothing: the next cycle tries again
        }
        // The copy is there before the message is marked Sent, so that an interrupted
        // hand-over can at worst send it twice, never lose it. Kill/sent mail is then
        // deleted from the area, as a scanner does after packing it.
        JamMessage sent = read.message;
        sent.header.attribute |= JAM_ATTR_SENT;
        if (attribute & JAM_ATTR_KILL_SENT) sent.header.attribute |= JAM_ATTR_DELETED;
        if (!write_back(base, read, sent)) code = KESPLINK_RETRY;
        std::printf("handed: %s -> %s\n", message_name(number).c_str(), host_path(copy_path).c_str());
    }
    jam_close(base);
    return code;
}

} // namespace kesp
