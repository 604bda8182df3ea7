// The name lookups that address resolution, the checks and the returned messages
// share: the sysop name of a listed node, and the user names of this system.
//
// USERS.BBS (the RemoteAccess user file) is a run of 158-byte records; only the name
// at the start of each record is read:
//
//   offset size field
//   0      1    name length (0 to 35)
//   1      35   name characters (the rest of the field is undefined)
//   36     122  not used here
#include "msg/names.hpp"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "msg/message.hpp"
#include "msg/node_lookup.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

constexpr std::size_t USER_RECORD_SIZE = 158;
constexpr std::size_t USER_NAME_MAX = 35;
// A nodelist line is read through a buffer of this many characters.
constexpr std::size_t NODE_LINE_MAX = 126;

std::string lower_case(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Whether `name` begins with `prefix`, letters compared without regard to case.
bool begins_with_nocase(const std::string& name, const char* prefix, std::size_t length) {
    if (name.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool begins_with_nocase(const std::string& name, const std::string& prefix) {
    return begins_with_nocase(name, prefix.data(), prefix.size());
}

// Walks the USERS.BBS records; true when the name begins with one of their names.
// A file that cannot be opened is reported and the name counts as known.
bool in_user_file(const std::string& name) {
    const std::string path = settings.users_bbs_path ? *settings.users_bbs_path : "USERS.BBS";
    HostFile file;
    if (!settings.users_bbs_path || !file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) {
        const std::string base = base_name(path);
        show_error("User file %s unavailable", base.c_str());
        log_line('!', "User file %s unavailable", base.c_str());
        return true;
    }
    std::vector<std::uint8_t> block(USER_RECORD_SIZE * 64);
    for (;;) {
        long got = file_read(file, block.data(), block.size());
        if (got <= 0) break;
        std::size_t records = static_cast<std::size_t>(got) / USER_RECORD_SIZE;
        for (std::size_t r = 0; r < records; ++r) {
            const std::uint8_t* record = block.data() + r * USER_RECORD_SIZE;
            std::size_t length = record[0] > USER_NAME_MAX ? USER_NAME_MAX : record[0];
            if (begins_with_nocase(name, reinterpret_cast<const char*>(record + 1), length))
                return true;
        }
        if (static_cast<std::size_t>(got) < block.size()) break;   // short block: the end
    }
    return false;
}

} // namespace

bool match_by_name(const MsgEntry& entry, const std::string& user, NetAddress& address) {
    auto try_zone = [&](std::uint16_t zone) {
        NetAddress candidate = address;
        candidate.zone = zone;
        const NodeRecord* record = find_node(candidate);
        if (!record || !sysop_matches(user, *record)) return false;
        address.zone = zone;
        log_line('!', "#%u - matched INTL by name", static_cast<unsigned>(entry.number));
        return true;
    };
    for (const NetAddress& aka : settings.akas) {
        if (try_zone(aka.zone)) return true;
    }
    for (unsigned zone = 1; zone <= 255; ++zone) {
        if (try_zone(static_cast<std::uint16_t>(zone))) return true;
    }
    return false;
}

std::optional<std::string> node_sysop_name(const NodeRecord& record) {
    if (record.list_index >= settings.nodelists.size()) return std::nullopt;
    if (settings.nodelists[record.list_index].lines_replaced) return std::nullopt;
    HostFile file;
    if (!file_open(file, settings.nodelists[record.list_index].list_file(), OPEN_READ,
                   SHARE_DENY_NONE))
        return std::nullopt;
    char line[NODE_LINE_MAX];
    long got = -1;
    if (node_line_offset >= 0 && file_seek(file, node_line_offset))
        got = file_read(file, line, sizeof line);
    file_close(file);
    if (got <= 0) return std::nullopt;

    // The line ends at its line end (or where the buffer ends).
    std::size_t length = 0;
    while (length < static_cast<std::size_t>(got) && line[length] != '\r' &&
           line[length] != '\n' && line[length] != '\0')
        ++length;
    std::size_t pos = 0;
    for (int commas = 0; commas < 4; ++commas) {
        while (pos < length && line[pos] != ',') ++pos;
        if (pos == length) return std::nullopt;
        ++pos;
    }
    std::string name;
    for (; pos < length && line[pos] != ','; ++pos) name += line[pos] == '_' ? ' ' : line[pos];
    return name;
}

bool sysop_matches(const std::string& user, const NodeRecord& record) {
    std::optional<std::string> sysop = node_sysop_name(record);
    if (!sysop) return false;
    std::size_t blank = sysop->rfind(' ');
    std::string surname = blank == std::string::npos ? *sysop : sysop->substr(blank + 1);
    return lower_case(user).find(lower_case(surname)) != std::string::npos;
}

bool user_known(const std::string& name) {
    if (begins_with_nocase(name, "sysop", 5) || begins_with_nocase(name, "kesp", 4)) return true;
    for (const std::string& user : settings.users) {
        if (begins_with_nocase(name, user)) return true;
    }
    return in_user_file(name);
}

} // namespace kesp
