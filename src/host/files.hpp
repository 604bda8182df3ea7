// Files opened the DOS way: binary, with a sharing mode that maps to an advisory
// flock() lock taken without waiting.
//
//   DOS sharing mode        host
//   deny none               no lock
//   deny write              LOCK_SH
//   deny read and write     LOCK_EX
//
// A lock that cannot be had makes the open fail, as a share violation does on DOS.
// Every path given here is a DOS-style path and goes through host_path() first.
// Nothing in this layer prints: errors come back as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesp {

enum Share { SHARE_DENY_NONE, SHARE_DENY_WRITE, SHARE_DENY_ALL };

enum OpenMode {
    OPEN_READ,          // existing file, read only
    OPEN_READ_WRITE,    // existing file, read and write
    OPEN_CREATE,        // create or truncate, read and write
    OPEN_CREATE_NEW,    // create, read and write; fails when the name exists
    OPEN_APPEND,        // create if missing, every write goes to the end
};

// An open file; closes itself when it goes out of scope. Move-only.
struct HostFile {
    int fd = -1;

    HostFile() = default;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    HostFile(HostFile&& other) noexcept : fd(other.fd) { other.fd = -1; }
    HostFile& operator=(HostFile&& other) noexcept;
    ~HostFile();

    bool is_open() const { return fd >= 0; }
};

// Opens `dos_path`; false (and errno set) when it cannot be opened or locked.
bool file_open(HostFile& file, const std::string& dos_path, OpenMode mode, Share share);
// Same, for a path that is already a host path.
bool file_open_host(HostFile& file, const std::string& host_path, OpenMode mode, Share share);
void file_close(HostFile& file);

// Reads up to `size` bytes, retrying short reads; the count read, or -1 on error.
long file_read(HostFile& file, void* buffer, std::size_t size);
// Writes all `size` bytes; false on any error or short write.
bool file_write(HostFile& file, const void* buffer, std::size_t size);
bool file_seek(HostFile& file, std::int64_t offset);
// Positioned reads and writes (pread, pwrite): at `offset`, leaving the file position
// alone. The same counts and results as file_read and file_write.
long file_read_at(HostFile& file, void* buffer, std::size_t size, std::int64_t offset);
bool file_write_at(HostFile& file, const void* buffer, std::size_t size, std::int64_t offset);
std::int64_t file_size(HostFile& file);
// "Cut the file off at the current position".
bool file_truncate_here(HostFile& file);
// Makes sure the file has room for `size` bytes on disk (posix_fallocate), so that a
// later rewrite of that length cannot fail half-way for want of space.
bool file_reserve(HostFile& file, std::int64_t size);

bool file_exists(const std::string& dos_path);
bool file_remove(const std::string& dos_path);
// Gives `from` the name `to` in one step, replacing a file of that name.
bool file_rename(const std::string& from_dos, const std::string& to_dos);

// The read-only attribute: setting it clears every write permission bit, clearing it
// gives the owner write permission (other bits stay).
bool set_read_only(const std::string& dos_path, bool read_only);
bool is_read_only(const std::string& dos_path);

} // namespace kesp
