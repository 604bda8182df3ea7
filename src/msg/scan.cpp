// The netmail folder scan: message numbers from file names, the next free number of a
// folder, the marker file kesp.mrk whose time stamp is the start of the last complete
// pass's scan, and the temporary files an interrupted run left behind.
#include "msg/scan.hpp"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "config/settings.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "msg/message.hpp"
#include "msg/msgread.hpp"
#include "msg/msgwrite.hpp"
#include "msg/netpass.hpp"
#include "msg/text.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

std::uint32_t leading_number(const std::string& name) {
    // Message numbers are kept in 32 bits; a name whose digits say more is taken as
    // the largest number (its file is still opened by its own name).
    constexpr std::uint32_t largest = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > largest) return largest;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {

// The netmail folder during a pass: opened first, the next marker made in it, and
// listed once right after the marker has taken its time, so that the listing misses
// nothing the marker will say was seen. Every search the pass makes in the folder
// reads this listing, and the messages are opened relative to the open folder by the
// names listed.
struct NetmailListing {
    bool listed = false;
    HostFolder folder;
    std::vector<DirEntry> entries;   // given up once the scan has read them
    bool has_entries = false;
    // The marker's name as the folder spells it, by the rule of the DOS path lookup
    // (the exact spelling, else the first other one in byte order); kesp.mrk when the
    // folder has none, as in a node's first run.
    std::string marker_name = "kesp.mrk";
};
NetmailListing netmail;

// The normal files of the listing whose names match `pattern`.
std::vector<DirEntry> listed_files(const std::string& pattern);

} // namespace

std::vector<DirEntry> netmail_entries(const std::string& pattern) {
    std::vector<DirEntry> found;
    for (const DirEntry& entry : netmail.entries)
        if (dos_wildcard_match(pattern, entry.name)) found.push_back(entry);
    return found;
}

namespace {

std::vector<DirEntry> listed_files(const std::string& pattern) {
    std::vector<DirEntry> files;
    for (const DirEntry& entry : netmail.entries)
        if (normal_file(entry) && dos_wildcard_match(pattern, entry.name)) files.push_back(entry);
    return files;
}

// The netmail folder's file name of a DOS path in it, or "" for a path elsewhere.
std::string name_in_netmail(const std::string& dos_path) {
    const std::string folder = strip_backslash(*settings.netmail_path) + "\\";
    if (dos_path.compare(0, folder.size(), folder) != 0) return std::string();
    return dos_path.substr(folder.size());
}

// One more than the highest leading number of the normal *.msg files among `entries`.
std::uint32_t next_number_of(const std::vector<DirEntry>& entries) {
    std::uint32_t highest = 0;
    bool found = false;
    for (const DirEntry& entry : entries) {
        if (!normal_file(entry) || !dos_wildcard_match("*.msg", entry.name)) continue;
        found = true;
        std::uint32_t number = leading_number(entry.name);
        if (number > highest) highest = number;
    }
    if (!found) return 1;
    // 65535 is followed by 65536, not by 0: numbers never wrap round onto old mail.
    // Only a folder already holding the largest 32-bit number cannot grow; new files are
    // then tried from that number on and never replace one that exists.
    if (highest == std::numeric_limits<std::uint32_t>::max()) return highest;
    return highest + 1;
}

// Keeps the listing in step with a file the pass put into the folder (or took away).
void relist_file(const std::string& dos_path) {
    if (!netmail.has_entries) return;
    const std::string name = name_in_netmail(dos_path);
    if (name.empty()) return;
    auto old = std::find_if(netmail.entries.begin(), netmail.entries.end(),
                            [&](const DirEntry& entry) { return entry.name == name; });
    if (old != netmail.entries.end()) netmail.entries.erase(old);
    DirEntry entry;
    if (stat_entry_in(netmail.folder, name, entry)) {
        // In its place in the folder search's order.
        auto place = std::upper_bound(netmail.entries.begin(), netmail.entries.end(), entry,
                                      [](const DirEntry& a, const DirEntry& b) { return natural_less(a.name, b.name); });
        netmail.entries.insert(place, std::move(entry));
    }
}

} // namespace

std::uint32_t next_msg_number(const std::string& folder) {
    if (netmail.has_entries && settings.netmail_path && strip_backslash(folder) == strip_backslash(*settings.netmail_path))
        return next_number_of(netmail.entries);
    return next_number_of(find_files(folder + "\\*.msg"));
}

bool open_netmail_folder() {
    netmail = NetmailListing{};
    return folder_open(netmail.folder, *settings.netmail_path);
}

void list_netmail_folder() {
    netmail.entries = list_folder(netmail.folder);
    bool exact = false;
    std::string other;
    for (const DirEntry& entry : netmail.entries) {
        if (!dos_wildcard_match("kesp.mrk", entry.name)) continue;
        if (entry.name == "kesp.mrk") exact = true;
        else if (other.empty() || entry.name < other) other = entry.name;
    }
    if (!exact && !other.empty()) netmail.marker_name = other;
    netmail.listed = true;
    netmail.has_entries = true;
}

void forget_netmail_listing() { netmail = NetmailListing{}; }

const HostFolder* netmail_folder() { return netmail.listed ? &netmail.folder : nullptr; }

bool netmail_listed() { return netmail.has_entries; }

void drop_netmail_entries() {
    netmail.has_entries = false;
    netmail.entries.clear();
    netmail.entries.shrink_to_fit();
}

std::string marker_path() { return *settings.netmail_path + "\\kesp.mrk"; }

std::int64_t marker_time() {
    std::vector<DirEntry> found = netmail.has_entries ? listed_files("kesp.mrk") : find_files(marker_path());
    if (found.empty()) return 0;
    return entry_time(found.front());
}

namespace {

// The next marker, made under this name (kesp's own, always spelt so) in the open
// netmail folder, so that no other spelling of it is looked for in the folder.
const char* const NEW_MARKER_NAME = "kesp.mrk.new";
std::string new_marker_path() { return *settings.netmail_path + "\\" + NEW_MARKER_NAME; }

// Why the next marker could not be made or put in place, for the report.
std::string marker_failure;

// Whether the message file carries one of this system's Via lines: it has been
// rewritten by this system (read into the message buffer, as read_msg would).
bool carries_own_via(const std::string& path) {
    HostFile file;
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return false;
    std::uint8_t raw[MSG_HEADER_SIZE];
    if (file_read(file, raw, MSG_HEADER_SIZE) != static_cast<long>(MSG_HEADER_SIZE)) return false;
    Message probe;
    probe.text = message_buffer.data();
    return read_text(file, probe) == TEXT_OK && find_own_via(probe).has_value();
}

struct Leftovers {
    const std::string* folder;
    const char* suffix;
    std::uint32_t* next_number;
    const char* what;
};

} // namespace

std::string create_message_file(const std::string& folder, std::uint32_t& next_number,
                                HostFile& file) {
    // Another program sharing the folder may have stored a message under the number
    // we meant to take: such a file is passed over, never emptied.
    for (;;) {
        std::uint32_t number = next_number;
        std::string path = message_path(folder, number);
        if (number != std::numeric_limits<std::uint32_t>::max()) next_number = number + 1;
        if (file_open(file, path, OPEN_CREATE_NEW, SHARE_DENY_NONE)) return path;
        if (!file_exists(path) || number == std::numeric_limits<std::uint32_t>::max())
            return std::string();
    }
}

bool start_marker() {
    // What earlier runs wrote on the netmail folder's file system reaches the disk
    // before this run's marker can: this pass passes over the messages they rewrote for
    // their Via lines, and after a power loss a marker newer than such a message must
    // not stand beside its lost rewrite (the message, older than the marker, would be
    // passed over for ever). The rewrites of this pass need no such sync: each changes
    // the time of its message, which the file system keeps before the marker's later
    // rename (the journal keeps the order of such changes), so a lost rewrite leaves a
    // message newer than the marker, which the next run takes again. Between runs the
    // system has mostly written everything already, so the sync costs next to nothing.
    if (!file_system_sync(netmail.folder)) {
        marker_failure = system_failure_text(*settings.netmail_path);
        return false;
    }
    file_remove_in(netmail.folder, NEW_MARKER_NAME);
    HostFile marker;
    if (!file_open_host(marker, NEW_MARKER_NAME, OPEN_CREATE_NEW, SHARE_DENY_NONE, &netmail.folder)) {
        marker_failure = open_failure_text();
        return false;
    }
    file_close(marker);
    return true;
}

bool renew_marker() {
    // By path, not in the open folder: a netmail folder that went away during the pass
    // gets no marker that says it was passed over complete. Under its own spelling, so
    // that the lookup of the path is one stat.
    if (!file_rename(new_marker_path(), *settings.netmail_path + "\\" + netmail.marker_name)) {
        marker_failure = system_failure_text(marker_path());
        return false;
    }
    // The marker's new name kept, with the new files' numbers.
    if (folder_sync(netmail.folder)) return true;
    marker_failure = system_failure_text(*settings.netmail_path);
    return false;
}

const std::string& marker_failure_text() { return marker_failure; }

void drop_new_marker() {
    if (settings.netmail_path) file_remove(new_marker_path());
}

void check_netmail_folder() {
    int error = folder_error(*settings.netmail_path);
    if (error == 0) return;
    fail_run(FAIL_LOGGED, "Can't read netmail folder %s: %s", settings.netmail_path->c_str(),
             std::strerror(error));
}

void finish_interrupted_files() {
    const std::string netmail_path = *settings.netmail_path;
    const Leftovers kinds[] = {
        {&netmail_path, TEMP_WARNING, &next_netmail_number, "Warning"},
        {settings.bad_mail_path ? &*settings.bad_mail_path : nullptr, TEMP_BAD_MAIL, &next_badmail_number,
         "Bad-mail copy"},
    };
    for (const Leftovers& kind : kinds) {
        if (!kind.folder) continue;
        const std::string folder = strip_backslash(*kind.folder);
        const std::string pattern = std::string("*") + kind.suffix;
        const bool in_netmail = kind.folder == &netmail_path && netmail.has_entries;
        for (const DirEntry& found : in_netmail ? listed_files(pattern) : find_files(folder + "\\" + pattern)) {
            if (found.name.size() <= std::strlen(kind.suffix)) continue;
            const std::string temp = folder + "\\" + found.name;
            const std::string name = found.name.substr(0, found.name.size() - std::strlen(kind.suffix));
            // Given its number already, by link(2), before the run ended.
            if (file_link_count(temp) > 1) {
                file_remove(temp);
                relist_file(temp);
                continue;
            }
            if (!carries_own_via(strip_backslash(netmail_path) + "\\" + name)) {
                // Its message was not rewritten: this run handles it again.
                file_remove(temp);
                relist_file(temp);
                continue;
            }
            std::uint32_t number = *kind.next_number;
            for (;;) {
                number = *kind.next_number;
                if (number != std::numeric_limits<std::uint32_t>::max()) ++*kind.next_number;
                const std::string stored = message_path(*kind.folder, number);
                LinkResult result = file_move_new(temp, stored);
                const int error = errno;
                if (result == LINK_TAKEN && number != std::numeric_limits<std::uint32_t>::max()) continue;
                // The pass's scan finds the warning under its number.
                relist_file(temp);
                relist_file(stored);
                if (result == LINK_DONE)
                    log_line('!', "#%u - %s of an interrupted run stored as %u.msg", leading_number(name),
                             kind.what, number);
                else  // kept for the next run
                    log_line('!', "#%u - %s of an interrupted run not stored: %s (%s)", leading_number(name),
                             kind.what, temp.c_str(), std::strerror(error));
                break;
            }
        }
    }
}

void reset_scan_state() {
    netmail = NetmailListing{};
    marker_failure.clear();
}

} // namespace kesp
