// One file taken out of an archive, through libarchive.
#include "host/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <vector>

#include "host/files.hpp"

namespace kesp {

namespace {

constexpr std::size_t BLOCK = 64 * 1024;

// "67,108,864"
std::string grouped(std::int64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3 && digits[at - 4] != '-'; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// The reader of one archive, freed on every way out.
struct Reader {
    archive* handle = archive_read_new();
    ~Reader() {
        if (handle) archive_read_free(handle);
    }
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::string error() const {
        const char* text = archive_error_string(handle);
        return text ? text : "damaged archive";
    }
};

// Only the formats of the packers the name says, nothing unpacked through filters.
bool allow_format(archive* handle, ArchiveKind kind) {
    switch (kind) {
    case ARCHIVE_ZIP: return archive_read_support_format_zip(handle) == ARCHIVE_OK;
    case ARCHIVE_RAR:
        return archive_read_support_format_rar(handle) == ARCHIVE_OK &&
               archive_read_support_format_rar5(handle) == ARCHIVE_OK;
    case ARCHIVE_LZH: return archive_read_support_format_lha(handle) == ARCHIVE_OK;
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
std::string unfit(archive_entry* entry, const std::string& name, std::int64_t limit) {
    if (!plain_name(name)) return "its name is a path";
    if (archive_entry_hardlink(entry)) return "a hard link";
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK || archive_entry_symlink(entry)) return "a symbolic link";
    if (type != AE_IFREG) return "not a plain file";
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limit)
        return "says it unpacks to " + grouped(archive_entry_size(entry)) + " bytes, more than " + grouped(limit);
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
    if (!reader.handle || !allow_format(reader.handle, kind))
        return result_of(UNPACK_FAILED, "", "no archive reader");
    if (archive_read_open_fd(reader.handle, source.fd, BLOCK) != ARCHIVE_OK)
        return result_of(UNPACK_FAILED, "", reader.error());

    archive_entry* entry = nullptr;
    for (;;) {
        const int next = archive_read_next_header(reader.handle, &entry);
        if (next == ARCHIVE_EOF) return result_of(UNPACK_NO_MEMBER, "", "");
        if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return result_of(UNPACK_FAILED, "", reader.error());
        const char* stored = archive_entry_pathname(entry);
        const std::string name = stored ? stored : "";
        if (!wanted(last_part(name))) continue;
        if (const std::string why = unfit(entry, name, limit); !why.empty())
            return result_of(UNPACK_REFUSED, name, why);
        bytes.clear();
        std::vector<char> block(BLOCK);
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.handle, block.data(), block.size());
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
