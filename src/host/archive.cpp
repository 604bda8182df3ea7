// One file taken out of an archive, through libarchive.
//
// libarchive (Debian's libarchive13) is loaded when an archive is first read, not when
// the program starts: it brings a dozen libraries of its own (XML, ICU, the packers),
// whose loading would double the time of a run that has nothing to unpack, which is
// almost every run.
#include "host/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "host/files.hpp"

namespace kesp {

namespace {

constexpr std::size_t BLOCK = 64 * 1024;

// "67,108,864" (sizes are never negative)
std::string grouped(std::int64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

// The functions of libarchive this file uses, found in the library once it is loaded.
struct Library {
    bool loaded = false;
    std::string failure;   // why it could not be loaded
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_zip) format_zip = nullptr;
    decltype(&archive_read_support_format_rar) format_rar = nullptr;
    decltype(&archive_read_support_format_rar5) format_rar5 = nullptr;
    decltype(&archive_read_support_format_lha) format_lha = nullptr;
    decltype(&archive_read_open_fd) open_fd = nullptr;
    decltype(&archive_read_next_header) next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_pathname) pathname = nullptr;
    decltype(&archive_entry_hardlink) hardlink = nullptr;
    decltype(&archive_entry_symlink) symlink = nullptr;
    decltype(&archive_entry_filetype) filetype = nullptr;
    decltype(&archive_entry_size_is_set) size_is_set = nullptr;
    decltype(&archive_entry_size) size = nullptr;
};

template <typename F>
bool find(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(handle, name));
    return function != nullptr;
}

// The library, loaded on the first call (never unloaded: the program ends soon after).
const Library& library() {
    static const Library lib = [] {
        Library l;
        void* handle = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            l.failure = std::string("libarchive13 is not installed (") + (why ? why : "libarchive.so.13") + ")";
            return l;
        }
        l.loaded = find(handle, "archive_read_new", l.read_new) && find(handle, "archive_read_free", l.read_free) &&
                   find(handle, "archive_read_support_format_zip", l.format_zip) &&
                   find(handle, "archive_read_support_format_rar", l.format_rar) &&
                   find(handle, "archive_read_support_format_rar5", l.format_rar5) &&
                   find(handle, "archive_read_support_format_lha", l.format_lha) &&
                   find(handle, "archive_read_open_fd", l.open_fd) &&
                   find(handle, "archive_read_next_header", l.next_header) &&
                   find(handle, "archive_read_data", l.read_data) &&
                   find(handle, "archive_error_string", l.error_string) &&
                   find(handle, "archive_entry_pathname", l.pathname) &&
                   find(handle, "archive_entry_hardlink", l.hardlink) &&
                   find(handle, "archive_entry_symlink", l.symlink) &&
                   find(handle, "archive_entry_filetype", l.filetype) &&
                   find(handle, "archive_entry_size_is_set", l.size_is_set) &&
                   find(handle, "archive_entry_size", l.size);
        if (!l.loaded) l.failure = "libarchive.so.13 lacks a function this program needs";
        return l;
    }();
    return lib;
}

// The reader of one archive, freed on every way out.
struct Reader {
    const Library& lib = library();
    archive* handle = lib.loaded ? lib.read_new() : nullptr;
    ~Reader() {
        if (handle) lib.read_free(handle);
    }
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::string error() const {
        const char* text = lib.error_string(handle);
        return text ? text : "damaged archive";
    }
};

// Only the formats of the packers the name says, nothing unpacked through filters.
bool allow_format(const Library& lib, archive* handle, ArchiveKind kind) {
    switch (kind) {
    case ARCHIVE_ZIP: return lib.format_zip(handle) == ARCHIVE_OK;
    case ARCHIVE_RAR: return lib.format_rar(handle) == ARCHIVE_OK && lib.format_rar5(handle) == ARCHIVE_OK;
    case ARCHIVE_LZH: return lib.format_lha(handle) == ARCHIVE_OK;
    }
    return false;
}

// A stored name that is one plain file name: no folder part, no drive, not "." or "..".
bool plain_name(const std::string& name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..";
}

// The last part of a stored name, for matching a member that stands in a folder.
std::string last_part(const std::string& name) {
    const std::size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

UnpackResult result_of(UnpackStatus status, const std::string& member, std::string reason) {
    UnpackResult result;
    result.status = status;
    result.member = member;
    result.reason = std::move(reason);
    return result;
}

// Why a matching member may not be taken, or "" when it may.
std::string unfit(const Library& lib, archive_entry* entry, const std::string& name, std::int64_t limit) {
    if (!plain_name(name)) return "its name is a path";
    if (lib.hardlink(entry)) return "a hard link";
    const mode_t type = lib.filetype(entry);
    if (type == AE_IFLNK || lib.symlink(entry)) return "a symbolic link";
    if (type != AE_IFREG) return "not a plain file";
    if (lib.size_is_set(entry) && lib.size(entry) > limit)
        return "says it unpacks to " + grouped(lib.size(entry)) + " bytes, more than " + grouped(limit);
    return "";
}

} // namespace

UnpackResult unpack_member(const std::string& archive_path, ArchiveKind kind,
                           const std::function<bool(const std::string&)>& wanted, std::int64_t limit,
                           std::string& bytes) {
    HostFile source;
    if (!file_open(source, archive_path, OPEN_READ, SHARE_DENY_NONE))
        return result_of(UNPACK_FAILED, "", open_failure_text());
    Reader reader;
    const Library& lib = reader.lib;
    if (!lib.loaded) return result_of(UNPACK_FAILED, "", lib.failure);
    if (!reader.handle || !allow_format(lib, reader.handle, kind))
        return result_of(UNPACK_FAILED, "", "no archive reader");
    if (lib.open_fd(reader.handle, source.fd, BLOCK) != ARCHIVE_OK) return result_of(UNPACK_FAILED, "", reader.error());

    archive_entry* entry = nullptr;
    for (;;) {
        const int next = lib.next_header(reader.handle, &entry);
        if (next == ARCHIVE_EOF) return result_of(UNPACK_NO_MEMBER, "", "");
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return result_of(UNPACK_FAILED, "", reader.error());
        const char* stored = lib.pathname(entry);
        const std::string name = stored ? stored : "";
        if (!wanted(last_part(name))) continue;
        if (const std::string why = unfit(lib, entry, name, limit); !why.empty())
            return result_of(UNPACK_REFUSED, name, why);
        bytes.clear();
        std::vector<char> block(BLOCK);
        for (;;) {
            const la_ssize_t got = lib.read_data(reader.handle, block.data(), block.size());
            if (got == 0) break;
            if (got < 0) return result_of(UNPACK_FAILED, name, reader.error());
            if (static_cast<std::int64_t>(bytes.size()) + got > limit) {
                bytes.clear();
                return result_of(UNPACK_REFUSED, name, "unpacks to more than " + grouped(limit) + " bytes");
            }
            bytes.append(block.data(), static_cast<std::size_t>(got));
        }
        UnpackResult done = result_of(UNPACK_DONE, name, "");
        done.size = static_cast<std::int64_t>(bytes.size());
        return done;
    }
}

} // namespace kesp
