// The netmail folder during a pass: message numbers from file names, the next free
// number of a folder, the folder's one listing, the marker file kesp.mrk whose time
// stamp is the start of the last complete pass's scan, and the temporary files an
// interrupted run left behind.
#include "msg/scan.hpp"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "config/settings.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "msg/folder_store.hpp"
#include "msg/message.hpp"
#include "msg/msgread.hpp"
#include "msg/msgwrite.hpp"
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

// Every entry of the listing whose name matches `pattern` (of every kind, as
// find_entries gives them), in the folder search's order.
std::vector<DirEntry> listed_entries(const FolderListing& listing, const std::string& pattern) {
    std::vector<DirEntry> found;
    for (const DirEntry& entry : listing.entries)
        if (dos_wildcard_match(pattern, entry.name)) found.push_back(entry);
    return found;
}

// The normal files of the listing whose names match `pattern`.
std::vector<DirEntry> listed_files(const FolderListing& listing, const std::string& pattern) {
    std::vector<DirEntry> files;
    for (const DirEntry& entry : listing.entries)
        if (normal_file(entry) && dos_wildcard_match(pattern, entry.name)) files.push_back(entry);
    return files;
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

std::int64_t first_entry_time(const std::vector<DirEntry>& found) {
    return found.empty() ? 0 : entry_time(found.front());
}

// The listing of the open netmail folder, and the marker's spelling in it.
void list_netmail_folder(FolderListing& listing) {
    listing.entries = list_folder(listing.folder);
    bool exact = false;
    std::string other;
    for (const DirEntry& entry : listing.entries) {
        if (!dos_wildcard_match("kesp.mrk", entry.name)) continue;
        if (entry.name == "kesp.mrk") exact = true;
        else if (other.empty() || entry.name < other) other = entry.name;
    }
    if (!exact && !other.empty()) listing.marker_name = other;
    listing.listed = true;
    listing.has_entries = true;
}

// The listing's entries given up (the folder stays open): once the scan has read them,
// the pass needs only the folder.
void drop_entries(FolderListing& listing) {
    listing.has_entries = false;
    listing.entries.clear();
    listing.entries.shrink_to_fit();
}

// The next marker, made under this name (kesp's own, always spelt so) in the open
// netmail folder, so that no other spelling of it is looked for in the folder.
const char* const NEW_MARKER_NAME = "kesp.mrk.new";

// Whether the message file carries one of this system's Via lines: it has been
// rewritten by this system (read into the message buffer, as a pass reads it).
bool carries_own_via(const std::string& path) {
    HostFile file;
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return false;
    std::uint8_t raw[MSG_HEADER_SIZE];
    if (file_read(file, raw, MSG_HEADER_SIZE) != static_cast<long>(MSG_HEADER_SIZE)) return false;
    Message probe;
    probe.text = message_buffer.data();
    return read_text(file, probe) == TEXT_OK && find_own_via(probe).has_value();
}

std::string netmail_folder_failure(const std::string& folder, int error) {
    return "Can't read netmail folder " + folder + ": " + std::strerror(error);
}

} // namespace

std::uint32_t next_msg_number(const std::string& folder) {
    return next_number_of(find_files(folder + "\\*.msg"));
}

std::int64_t marker_time(const std::string& folder) {
    return first_entry_time(find_files(folder + "\\kesp.mrk"));
}

FolderStore::FolderStore(std::string netmail_folder, std::optional<std::string> bad_mail_folder)
    : netmail_path(std::move(netmail_folder)), bad_mail_path(std::move(bad_mail_folder)) {}

std::string FolderStore::marker_path() const { return netmail_path + "\\kesp.mrk"; }

std::string FolderStore::new_marker_path() const { return netmail_path + "\\" + NEW_MARKER_NAME; }

PassStart FolderStore::start_pass(std::string& report) {
    // A netmail folder that is missing or cannot be read must not look like a folder
    // without mail.
    if (int error = folder_error(netmail_path)) {
        report = netmail_folder_failure(netmail_path, error);
        return PASS_FAILED;
    }
    if (bad_mail_path) next_badmail_number = next_msg_number(*bad_mail_path);
    // The next marker takes its time now, before the folder is listed: mail stored from
    // here on is new to the next run.
    listing = FolderListing{};
    if (!folder_open(listing.folder, netmail_path)) {
        if (int error = folder_error(netmail_path)) {
            report = netmail_folder_failure(netmail_path, error);
            return PASS_FAILED;
        }
        return PASS_NO_MAIL;
    }
    marker_started = start_marker();
    list_netmail_folder(listing);
    next_netmail_number = next_number_of(listing.entries);
    if (next_netmail_number <= 1) {
        // No numbered message: no pass, and the marker stays as it was.
        listing = FolderListing{};
        if (marker_started) drop_new_marker();
        return PASS_NO_MAIL;
    }
    return PASS_READY;
}

bool FolderStore::list_new(std::vector<MsgEntry>& entries, std::uint16_t& passed_over, std::string& report) {
    const std::int64_t since = first_entry_time(listed_files(listing, "kesp.mrk"));
    finish_interrupted_files();
    // Every numbered file new since the marker (or every one in reprocess mode), in the
    // order the directory search gives them.
    for (const DirEntry& found : message_files()) {
        std::int64_t time = entry_time(found);
        if (settings.reprocess == 0 && time < since) {
            ++passed_over;
            continue;
        }
        MsgEntry entry;
        entry.number = leading_number(found.name);
        entry.file_time = time;
        entry.status = (found.attrib & DOS_ATTR_READ_ONLY) ? MF_READ_ONLY : 0;
        entry.file_name = found.name;
        try {
            entries.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            report = "process_net: no memory";
            return false;
        }
    }
    drop_entries(listing);
    return true;
}

bool FolderStore::end_pass(bool complete, std::string& report) {
    bool done = true;
    if (complete) {
        done = marker_started && renew_marker();
        if (!done) report = "process_net: can't renew marker: " + marker_path() + " (" + marker_failure + ")";
    } else {
        drop_new_marker();
    }
    listing = FolderListing{};
    return done;
}

std::vector<DirEntry> FolderStore::message_files() {
    std::vector<DirEntry> files;
    // The pass's listing serves, as for every search in the folder.
    for (DirEntry& found : listing.has_entries ? listed_entries(listing, "*.msg")
                                               : find_entries(strip_backslash(netmail_path) + "\\*.msg")) {
        if (found.name.empty() || found.name[0] < '0' || found.name[0] > '9') continue;
        // Another account that may write to the folder could have put a link here to a
        // file elsewhere: rewriting it would change that file. Such entries stay as
        // they are and are named in the log.
        if (found.kind != ENTRY_REGULAR) {
            log_line('!', "process_net: left alone: %s (%s)", found.name.c_str(), entry_kind_text(found.kind));
        } else if (found.hard_links > 1) {
            log_line('!', "process_net: left alone: %s (more than one hard link)", found.name.c_str());
        } else {
            files.push_back(std::move(found));
        }
    }
    return files;
}

void FolderStore::relist_file(const std::string& dos_path) {
    if (!listing.has_entries) return;
    // The file's name in the netmail folder; a path elsewhere is not listed.
    const std::string folder = strip_backslash(netmail_path) + "\\";
    if (dos_path.compare(0, folder.size(), folder) != 0) return;
    const std::string name = dos_path.substr(folder.size());
    if (name.empty()) return;
    auto old = std::find_if(listing.entries.begin(), listing.entries.end(),
                            [&](const DirEntry& entry) { return entry.name == name; });
    if (old != listing.entries.end()) listing.entries.erase(old);
    DirEntry entry;
    if (stat_entry_in(listing.folder, name, entry)) {
        // In its place in the folder search's order.
        auto place = std::upper_bound(listing.entries.begin(), listing.entries.end(), entry,
                                      [](const DirEntry& a, const DirEntry& b) { return natural_less(a.name, b.name); });
        listing.entries.insert(place, std::move(entry));
    }
}

bool FolderStore::start_marker() {
    // What earlier runs wrote on the netmail folder's file system reaches the disk
    // before this run's marker can: this pass passes over the messages they rewrote for
    // their Via lines, and after a power loss a marker newer than such a message must
    // not stand beside its lost rewrite (the message, older than the marker, would be
    // passed over for ever). The rewrites of this pass need no such sync: each changes
    // the time of its message, which the file system keeps before the marker's later
    // rename (the journal keeps the order of such changes), so a lost rewrite leaves a
    // message newer than the marker, which the next run takes again. Between runs the
    // system has mostly written everything already, so the sync costs next to nothing.
    if (!file_system_sync(listing.folder)) {
        marker_failure = system_failure_text(netmail_path);
        return false;
    }
    file_remove_in(listing.folder, NEW_MARKER_NAME);
    HostFile marker;
    if (!file_open_host(marker, NEW_MARKER_NAME, OPEN_CREATE_NEW, SHARE_DENY_NONE, &listing.folder)) {
        marker_failure = open_failure_text();
        return false;
    }
    file_close(marker);
    return true;
}

bool FolderStore::renew_marker() {
    // By path, not in the open folder: a netmail folder that went away during the pass
    // gets no marker that says it was passed over complete. Under its own spelling, so
    // that the lookup of the path is one stat.
    if (!file_rename(new_marker_path(), netmail_path + "\\" + listing.marker_name)) {
        marker_failure = system_failure_text(marker_path());
        return false;
    }
    // The marker's new name kept, with the new files' numbers.
    if (folder_sync(listing.folder)) return true;
    marker_failure = system_failure_text(netmail_path);
    return false;
}

void FolderStore::drop_new_marker() { file_remove(new_marker_path()); }

void FolderStore::finish_interrupted_files() {
    struct Leftovers {
        const std::string* folder;
        const char* suffix;
        std::uint32_t* next_number;
        const char* what;
        bool listed;   // in the netmail folder, whose listing serves
    };
    const Leftovers kinds[] = {
        {&netmail_path, TEMP_WARNING, &next_netmail_number, "Warning", listing.has_entries},
        {bad_mail_path ? &*bad_mail_path : nullptr, TEMP_BAD_MAIL, &next_badmail_number, "Bad-mail copy", false},
    };
    for (const Leftovers& kind : kinds) {
        if (!kind.folder) continue;
        const std::string folder = strip_backslash(*kind.folder);
        const std::string pattern = std::string("*") + kind.suffix;
        for (const DirEntry& found : kind.listed ? listed_files(listing, pattern) : find_files(folder + "\\" + pattern)) {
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

} // namespace kesp
