// A new message of this system's sysop: made into a Message, and stored in a *.msg
// folder (the layout at the top of newmsg.hpp).
#include "msg/newmsg.hpp"

#include <cerrno>
#include <cstdio>
#include <random>

#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
#include "msg/addrwords.hpp"
#include "msg/compose.hpp"
#include "msg/display.hpp"
#include "msg/msgwrite.hpp"
#include "msg/scan.hpp"
#include "msg/text.hpp"
#include "nodelist/editions.hpp"
#include "output/version.hpp"
#include "time/ctime.hpp"
#include "time/format.hpp"

namespace kesp {
namespace {

// "09 Sep 01  01:46:40": the stored message's date text, two digits for the year.
std::string date_text(Seconds now) {
    const TimeFields& fields = local_fields(now);
    char day_month[16], clock[16], text[48];
    format_time(day_month, sizeof day_month, "%d %b", fields);
    format_time(clock, sizeof clock, "%H:%M:%S", fields);
    std::snprintf(text, sizeof text, "%s %02ld  %s", day_month, static_cast<long>((fields.tm_year + 1900L) % 100),
                  clock);
    return text;
}

// The origin as the MSGID names it: with the domain of its node's list, when the
// compiled nodelist is there to tell (a lookup must not create an empty index).
std::string msgid_address(const NetAddress& from) {
    const bool compiled = file_exists(index_file_path("KESP_NL.IDX")) && file_exists(index_file_path("KESP_ZN.IDX"));
    return compiled ? format_address(from) : plain_address(from);
}

// Creates the temporary file of a new message in `folder` under a fresh random name.
bool open_temporary(const std::string& folder, HostFile& file, std::string& temp) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".kesplink-write-%08x", static_cast<unsigned>(random()));
        temp = strip_backslash(folder) + "\\" + name;
        if (file_open(file, temp, OPEN_CREATE_NEW, SHARE_DENY_ALL)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

} // namespace

std::string stored_text(const std::string& text) {
    std::string stored;
    stored.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        stored += text[i] == '\n' ? '\r' : text[i];
    }
    return stored;
}

void make_new_message(const NewMessage& message, std::uint32_t serial, Message& m) {
    // The text as the pass reads one: kludge lines it knows cut out and held.
    const std::string text = stored_text(message.text);
    std::copy(text.begin(), text.end(), m.text);
    convert_text(m, static_cast<std::uint32_t>(text.size()));

    MsgHeader& h = m.header;
    set_field(h.from_user, message.from_name);
    set_field(h.to_user, message.to_name);
    set_field(h.subject, message.subject);
    set_field(h.date_time, date_text(clock_seconds()));
    h.orig_net = message.from.net;
    h.orig_node = message.from.node;
    h.dest_net = message.to.net;
    h.dest_node = message.to.node;
    h.attribute = static_cast<std::uint16_t>(message.attribute | ATTR_PRIVATE);

    m.orig = message.from;
    m.dest = message.to;
    m.intl = IntlAddresses{message.to.zone, message.to.net, message.to.node,
                           message.from.zone, message.from.net, message.from.node};
    m.topt = static_cast<std::int16_t>(message.to.point);
    m.fmpt = static_cast<std::int16_t>(message.from.point);
    m.msgid_address = msgid_address(message.from);
    m.msgid_serial = serial;
    m.msgid_origin = message.from;
    char pid[32];
    std::snprintf(pid, sizeof pid, "Kesp %d.%02d%s", VERSION_MAJOR, VERSION_MINOR, VERSION_SUFFIX);
    m.pid = pid;
    h.fill = address_words(m, message.from.zone);
}

std::optional<std::string> store_in_msg_folder(const std::string& folder, const ComposedMessage& composed,
                                               std::string& why) {
    std::string bytes;
    message_file_bytes(composed, bytes);
    HostFile file;
    std::string temp;
    if (!open_temporary(folder, file, temp)) {
        why = open_failure_text();
        return std::nullopt;
    }
    // Whole and on disk under the name nobody looks at before it gets its number.
    const bool written = file_write(file, bytes.data(), bytes.size()) && file_sync(file);
    if (!written) why = system_failure_text(temp);
    file_close(file);
    std::optional<std::uint32_t> number;
    if (written) {
        std::uint32_t next = next_msg_number(folder);
        number = move_to_free_number(temp, folder, next);
        if (!number) why = system_failure_text(message_path(folder, next - 1));
    }
    if (!number) {
        file_remove(temp);
        return std::nullopt;
    }
    // The number kept over a power loss; should the sync fail, the message is stored
    // all the same, and `why` says that the disk may not have its name yet.
    if (!folder_sync(folder)) why = system_failure_text(folder);
    return message_path(folder, *number);
}

} // namespace kesp
