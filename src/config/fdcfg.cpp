// The FrontDoor import (fd.sys) and the RemoteAccess import (CONFIG.RA). Layouts in
// fdcfg.hpp.
#include "config/fdcfg.hpp"

#include <new>

#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

namespace {

// The netmail folder has no size constant of its own: its text may run up to the address table,
// 9976 - 9477 = 499 bytes. Moving FD_AKAS therefore moves that limit too.
constexpr std::size_t FD_NETMAIL_PATH = 9477;
constexpr std::size_t FD_AKAS = 9976;
constexpr std::size_t FD_AKA_SLOTS = 11;
constexpr std::size_t FD_AKA_SIZE = 8;
constexpr std::size_t FD_USERS = 10069;
constexpr std::size_t FD_USER_SLOTS = 10;
constexpr std::size_t FD_USER_SIZE = 45;
constexpr std::size_t FD_MATCH = 10527;
constexpr std::size_t FD_MATCH_SLOTS = 20;
constexpr std::size_t FD_MATCH_SIZE = 6;

// The ranges follow one another in this order and all lie inside the block.
static_assert(FD_NETMAIL_PATH < FD_AKAS);
// The address table ends at 9976 + 11 * 8 = 10064, leaving five bytes before the user names that
// nothing here reads.
static_assert(FD_AKAS + FD_AKA_SLOTS * FD_AKA_SIZE <= FD_USERS);
static_assert(FD_USERS + FD_USER_SLOTS * FD_USER_SIZE <= FD_MATCH);
static_assert(FD_MATCH + FD_MATCH_SLOTS * FD_MATCH_SIZE <= FD_SYS_SIZE);

constexpr std::int64_t RA_USERS_FOLDER = 995;

// A NUL-terminated text of at most `size` bytes at `offset`.
std::string text_at(const std::vector<std::uint8_t>& block, std::size_t offset, std::size_t size) {
    // The block's end is not checked here, so callers must pass a range lying inside it. A field
    // filled to its last byte has no NUL and yields all `size` characters.
    std::size_t n = 0;
    while (n < size && block[offset + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(block.data() + offset), n);
}

// A file of the mailer or the bulletin board that the run goes on without: the box,
// and the log line that every configuration error the run goes on after gets.
void import_error(const std::string& text) {
    show_error("%s", text.c_str());
    log_config_error(text);
}

} // namespace

void add_akas(const std::vector<std::uint8_t>& block) {
    try {
        for (std::size_t slot = 0; slot < FD_AKA_SLOTS; ++slot) {
            const std::uint8_t* p = block.data() + FD_AKAS + slot * FD_AKA_SIZE;
            NetAddress a{get_u16(p), get_u16(p + 2), get_u16(p + 4), get_u16(p + 6)};
            // Empty slots leave no gap, so an address can sit at a lower index in akas than its
            // slot number.
            if (a.zone != 0) settings.akas.push_back(a);
        }
    } catch (const std::bad_alloc&) {
        // The message buffer goes first, so that the box can be drawn.
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "add_akas: no memory");
    }
}

void add_match(const std::vector<std::uint8_t>& block) {
    try {
        for (std::size_t slot = 0; slot < FD_MATCH_SLOTS; ++slot) {
            const std::uint8_t* p = block.data() + FD_MATCH + slot * FD_MATCH_SIZE;
            ZoneMatch m{get_u16(p), get_u16(p + 2), get_u16(p + 4)};
            if (m.zone == 0) continue;
            settings.zone_match.push_back(m);
            // Raised from 1 to 2 only by a non-empty entry. At 2 the parser shows its zone
            // matching notice on the first MATCH statement, yet still appends that statement's
            // entry.
            settings.frontdoor_config = 2;
        }
    } catch (const std::bad_alloc&) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "add_match: no memory");
    }
}

void add_users(const std::vector<std::uint8_t>& block) {
    try {
        for (std::size_t slot = 0; slot < FD_USER_SLOTS; ++slot) {
            std::size_t offset = FD_USERS + slot * FD_USER_SIZE;
            if (block[offset] != 0) settings.users.push_back(text_at(block, offset, FD_USER_SIZE));
        }
        // Runs before kesp.cfg is parsed, so the front entry comes from fd.sys. Once the name is
        // set, a NAME statement only brings up a notice; with no names here it stays unset and
        // NAME can supply it.
        if (!settings.users.empty()) settings.sysop_name = settings.users.front();
    } catch (const std::bad_alloc&) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "add_users: no memory");
    }
}

void fdcfg() {
    std::optional<std::string> path;
    if (const char* fd = env_value("FD"))
        path = strip_backslash(fd) + "\\fd.sys";
    else
        path = find_here_or_on_path("fd.sys");
    if (!path || !file_exists(*path)) return;
    HostFile file;
    if (!file_open(file, *path, OPEN_READ, SHARE_DENY_NONE)) {
        // A name that is there but is no file to read (a pipe, socket, device or folder,
        // a link to nothing, a file that may not be read) is said; no FrontDoor data.
        import_error("Can't open: " + upper_case(*path) + " (" + open_failure_text() + ")");
        return;
    }
    *path = upper_case(*path);

    std::vector<std::uint8_t> block;
    try {
        block.resize(FD_SYS_SIZE);
    } catch (const std::bad_alloc&) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "fdcfg: no memory");
    }
    long got = file_read(file, block.data(), FD_SYS_SIZE);
    file_close(file);
    if (got != static_cast<long>(FD_SYS_SIZE)) {
        import_error("Read error on " + *path);
        return;
    }
    settings.frontdoor_config = 1;
    settings.fd_sys_path = *path;
    try {
        settings.netmail_path =
            strip_backslash(text_at(block, FD_NETMAIL_PATH, FD_AKAS - FD_NETMAIL_PATH));
    } catch (const std::bad_alloc&) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "fdcfg: no memory");
    }
    add_akas(block);
    add_match(block);
    add_users(block);
}

void read_ra_config() {
    if (!settings.ra_path) return;
    std::string path = *settings.ra_path + "\\CONFIG.RA";
    HostFile file;
    std::uint8_t length = 0;
    std::string folder(127, '\0');
    const bool opened = file_open(file, path, OPEN_READ, SHARE_DENY_NONE);
    bool ok = opened && file_seek(file, RA_USERS_FOLDER) && file_read(file, &length, 1) == 1;
    if (ok) {
        folder.resize(length & 0x7F);
        ok = file_read(file, folder.data(), folder.size()) == static_cast<long>(folder.size());
    }
    file_close(file);
    if (!ok) {
        // A name that is there but could not be opened (a pipe or folder in its place, a
        // link to nothing) is said with the reason; a missing or short file needs no more.
        if (opened || !file_exists(path))
            import_error("RA configuration file " + path + " unavailable");
        else
            import_error("RA configuration file " + path + " unavailable (" + open_failure_text() + ")");
        settings.ra_path.reset();
        return;
    }
    settings.users_bbs_path = upper_case(strip_backslash(folder) + "\\USERS.BBS");
}

} // namespace kesp
