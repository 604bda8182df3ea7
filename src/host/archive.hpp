// One file taken out of an archive (ZIP, RAR or LZH, read by libarchive), as a network
// ships its lists and diffs packed.
//
// Only the first member whose stored name matches is taken, and only when it is a
// regular file whose name is a plain name (no folder, no "..", no drive) and whose size,
// both as the archive states it and as it unpacks, stays within the limit. It is read
// into memory, for the caller to check and write under a name of its own: the
// archive's own idea of names, links, owners and times never reaches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kesp {

enum ArchiveKind { ARCHIVE_ZIP, ARCHIVE_RAR, ARCHIVE_LZH };

enum UnpackStatus {
    UNPACK_DONE,       // read whole
    UNPACK_NO_MEMBER,  // no member's name matches
    UNPACK_REFUSED,    // the member matched but is no plain file of a plain name, or too big
    UNPACK_FAILED,     // the archive cannot be read
};

struct UnpackResult {
    UnpackStatus status = UNPACK_FAILED;
    std::string member;        // the matching member's name as stored
    std::int64_t size = 0;     // its size, when UNPACK_DONE
    // Why not: "its name is a path", "a symbolic link", "says it unpacks to 70,000,000
    // bytes, more than 67,108,864", "unpacks to more than 67,108,864 bytes", the
    // library's or the system's words for an archive that cannot be read.
    std::string reason;
};

// The first member of `archive_path` (a DOS path; an archive of `kind`) for whose name
// `wanted` says yes (it is given the last part of the stored name, after any folder),
// at most `limit` bytes, into `bytes`.
UnpackResult unpack_member(const std::string& archive_path, ArchiveKind kind,
                           const std::function<bool(const std::string&)>& wanted, std::int64_t limit,
                           std::string& bytes);

} // namespace kesp
