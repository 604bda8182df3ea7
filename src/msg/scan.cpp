// The netmail folder scan: message numbers from file names, the next free number of a
// folder, the marker file kesp.mrk whose time stamp is the start of the last complete
// pass's scan, and the temporary files an interrupted run left behind.
#include "msg/scan.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "config/settings.hpp"
#include "driver/output.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "msg/message.hpp"
#include "msg/msgread.hpp"
#include "msg/msgwrite.hpp"
#include "msg/netpass.hpp"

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

std::uint32_t next_msg_number(const std::string& folder) {
    std::uint32_t highest = 0;
    bool found = false;
    for (const DirEntry& entry : find_files(folder + "\\*.msg")) {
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

std::string marker_path() { return *settings.netmail_path + "\\kesp.mrk"; }

std::int64_t marker_time() {
    std::vector<DirEntry> found = find_files(marker_path());
    if (found.empty()) return 0;
    return entry_time(found.front());
}

namespace {

std::string new_marker_path() { return marker_path() + ".new"; }

// Whether the message file carries one of this system's Via lines: it has been
// rewritten by this system (read into the message buffer, as read_msg would).
bool carries_own_via(const std::string& path) {
    file_close(message.handle);
    if (!file_open(message.handle, path, OPEN_READ, SHARE_DENY_NONE)) return false;
    std::uint8_t raw[MSG_HEADER_SIZE];
    bool handled = file_read(message.handle, raw, MSG_HEADER_SIZE) == static_cast<long>(MSG_HEADER_SIZE);
    if (handled && read_text() == TEXT_OK) {
        MsgEntry probe;
        handled = find_own_via(probe).has_value();
    } else {
        handled = false;
    }
    file_close(message.handle);
    reset_message();
    return handled;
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
    const std::string path = new_marker_path();
    file_remove(path);
    HostFile marker;
    if (!file_open(marker, path, OPEN_CREATE_NEW, SHARE_DENY_NONE)) return false;
    file_close(marker);
    return true;
}

bool renew_marker() { return file_rename(new_marker_path(), marker_path()); }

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
    const std::string netmail = *settings.netmail_path;
    const Leftovers kinds[] = {
        {&netmail, TEMP_WARNING, &next_netmail_number, "Warning"},
        {settings.bad_mail_path ? &*settings.bad_mail_path : nullptr, TEMP_BAD_MAIL, &next_badmail_number,
         "Bad-mail copy"},
    };
    for (const Leftovers& kind : kinds) {
        if (!kind.folder) continue;
        const std::string folder = strip_backslash(*kind.folder);
        for (const DirEntry& found : find_files(folder + "\\*" + kind.suffix)) {
            if (found.name.size() <= std::strlen(kind.suffix)) continue;
            const std::string temp = folder + "\\" + found.name;
            const std::string name = found.name.substr(0, found.name.size() - std::strlen(kind.suffix));
            // Given its number already, by link(2), before the run ended.
            if (file_link_count(temp) > 1) {
                file_remove(temp);
                continue;
            }
            if (!carries_own_via(strip_backslash(netmail) + "\\" + name)) {
                // Its message was not rewritten: this run handles it again.
                file_remove(temp);
                continue;
            }
            std::uint32_t number = *kind.next_number;
            for (;;) {
                number = *kind.next_number;
                if (number != std::numeric_limits<std::uint32_t>::max()) ++*kind.next_number;
                LinkResult result = file_move_new(temp, message_path(*kind.folder, number));
                if (result == LINK_TAKEN && number != std::numeric_limits<std::uint32_t>::max()) continue;
                if (result == LINK_DONE)
                    log_line('!', "#%u - %s of an interrupted run stored as %u.msg", leading_number(name),
                             kind.what, number);
                break;
            }
        }
    }
}

} // namespace kesp
