// The netmail folder scan: message numbers from file names, the next free number of a
// folder, and the marker file kesp.mrk whose time stamp is the end of the last pass.
#include "msg/scan.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "config/settings.hpp"
#include "driver/output.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "msg/message.hpp"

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

void renew_marker(std::int64_t old_time) {
    std::string path = marker_path();
    // The old marker, or whatever else stands at its name, goes (a link loses only its
    // name); the new one is created afresh, never through a link.
    if (old_time != 0 || file_exists(path)) file_remove(path);
    HostFile marker;
    if (file_open(marker, path, OPEN_CREATE_NEW, SHARE_DENY_NONE)) file_close(marker);
}

} // namespace kesp

namespace kesp {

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

void report_not_created(const char* function, const std::string& path) {
    show_error("%s: can't create: %s", function, path.c_str());
    log_line('!', "%s: can't create: %s", function, path.c_str());
}

} // namespace kesp
