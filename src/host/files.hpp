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
//
// Other accounts may write to the node's folders, so an open refuses what DOS never
// had: only regular files are opened (a FIFO, socket, device or folder in a file's
// place fails at once instead of hanging the run), a file opened for writing must not
// be a symbolic link (O_NOFOLLOW) nor have a second hard link, and reading a file of
// Kesp's own (OPEN_READ_OWN) does not follow a symbolic link either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kesp {

enum Share { SHARE_DENY_NONE, SHARE_DENY_WRITE, SHARE_DENY_ALL };

enum OpenMode {
    OPEN_READ,          // existing file, read only; may be reached through a symlink
    OPEN_READ_OWN,      // existing file of Kesp's own, read only; a symlink is refused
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

// A folder held open, so that the files in it are opened by their names on disk
// (openat) without the path being looked up again; closes itself. Move-only.
struct HostFolder {
    int fd = -1;
    std::string path;   // its host path, for reports

    HostFolder() = default;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    HostFolder(HostFolder&& other) noexcept : fd(other.fd), path(std::move(other.path)) { other.fd = -1; }
    HostFolder& operator=(HostFolder&& other) noexcept;
    ~HostFolder();

    bool is_open() const { return fd >= 0; }
};

// Opens the folder `dos_path`; false (errno set) when it is no folder or cannot be read.
bool folder_open(HostFolder& folder, const std::string& dos_path);
void folder_close(HostFolder& folder);

// Opens `dos_path`; false (and errno set) when it cannot be opened or locked.
bool file_open(HostFile& file, const std::string& dos_path, OpenMode mode, Share share);
// Same, for a path that is already a host path; relative to `folder` when one is given
// (then `host_path` is a name in it, as the folder search gave it). `size`, when given,
// gets the file's size as the open found it.
bool file_open_host(HostFile& file, const std::string& host_path, OpenMode mode, Share share,
                    const HostFolder* folder = nullptr, std::int64_t* size = nullptr);
void file_close(HostFile& file);

// Why the last failed open failed.
enum OpenFailure {
    OPEN_FAILED_SYSTEM,       // the system refused it (errno)
    OPEN_FAILED_LOCKED,       // another program holds a lock on it
    OPEN_FAILED_SYMLINK,      // a symbolic link where it must not be followed
    OPEN_FAILED_NOT_REGULAR,  // a folder, FIFO, socket or device
    OPEN_FAILED_HARD_LINKS,   // opened for writing, but it has more than one hard link
};
OpenFailure last_open_failure();
// The host path of the last failed open and the reason, for messages:
// "/srv/fido/KESP.LOG: Permission denied", "/srv/fido/KESP.CFG: not a regular file (FIFO)".
std::string open_failure_text();
// The host path of `dos_path` and strerror(errno) ("write failed" when errno is 0), for
// failures other than an open.
std::string system_failure_text(const std::string& dos_path);
// No failed open recorded yet and the file-size limit not yet read, as at the start of
// the run (part of reset_host_state).
void reset_files_state();

// Reads up to `size` bytes, retrying short reads; the count read, or -1 on error.
long file_read(HostFile& file, void* buffer, std::size_t size);
// Writes all `size` bytes; false on any error or short write.
bool file_write(HostFile& file, const void* buffer, std::size_t size);
bool file_seek(HostFile& file, std::int64_t offset);
// Reads into `first` (`first_size` bytes) and then `second` (up to `second_size`) with
// one call (readv) for a file whose size is known (`expected`, -1 when not): the read
// stops at the end of the file or when both are full, and takes more calls only when
// the first one brought fewer bytes than the file was known to hold. The count read,
// or -1 on error.
long file_read_two(HostFile& file, void* first, std::size_t first_size, void* second, std::size_t second_size,
                   std::int64_t expected);
// Positioned reads and writes (pread, pwrite): at `offset`, leaving the file position
// alone. The same counts and results as file_read and file_write.
long file_read_at(HostFile& file, void* buffer, std::size_t size, std::int64_t offset);
bool file_write_at(HostFile& file, const void* buffer, std::size_t size, std::int64_t offset);
// Writes `count` pieces of `size` bytes each, one after the other from `offset` on,
// with one call (pwritev) where the system takes them all at once; false as
// file_write_at. One file operation for the fault hook.
bool file_write_pieces_at(HostFile& file, const void* const* pieces, int count, std::size_t size,
                          std::int64_t offset);
std::int64_t file_size(HostFile& file);
// Appends to a file opened with OPEN_APPEND, all the bytes or none as far as the system
// tells: when a full disk or the file-size limit lets only a part through, that part is
// cut off again, so the file holds no half line. false with errno as the write left it.
bool file_append(HostFile& file, const void* buffer, std::size_t size);
// "Cut the file off at the current position".
bool file_truncate_here(HostFile& file);
// Makes sure the file has room for `size` bytes on disk (posix_fallocate), so that a
// later rewrite of that length cannot fail half-way for want of space.
bool file_reserve(HostFile& file, std::int64_t size);
// The same room, reserved without changing the file's size (fallocate with
// FALLOC_FL_KEEP_SIZE), so that a run killed right after the reservation leaves the
// file exactly as it was. Where the file system cannot reserve that way, the room
// beyond the end is taken by growing the file with NULs (posix_fallocate), and given
// back (the file cut to its old size) when it cannot be had.
// `known_size`, when not -1, is the file's size as the caller knows it (under its lock).
bool file_reserve_keep_size(HostFile& file, std::int64_t size, std::int64_t known_size = -1);
// Cuts the file to `size` bytes.
bool file_truncate(HostFile& file, std::int64_t size);
// Pushes the file's data to the disk (fsync).
bool file_sync(HostFile& file);
// Pushes the folder's entries to the disk (fsync of the folder), so that the names
// created, renamed or removed in it survive a power loss.
bool folder_sync(const HostFolder& folder);
// The same for the folder `dos_path`, opened for the purpose; false (errno set) when it
// cannot be opened or synced.
bool folder_sync(const std::string& dos_path);
// Pushes everything written to the file system that holds `folder` to the disk
// (syncfs): all data, sizes and names of every file on it, by this program or another.
// It reports the write-back errors of that file system since the folder was opened.
bool file_system_sync(const HostFolder& folder);

// Whether the name exists, whatever it is (a dangling symbolic link exists too).
bool file_exists(const std::string& dos_path);
// Removes the name; a symbolic link is removed, never what it points to.
bool file_remove(const std::string& dos_path);
// The same for a name in an open folder, spelt exactly as it is on disk.
bool file_remove_in(const HostFolder& folder, const std::string& name);
// Gives `from` the name `to` in one step, replacing a file of that name.
bool file_rename(const std::string& from_dos, const std::string& to_dos);

enum LinkResult { LINK_DONE, LINK_TAKEN, LINK_FAILED };
// Gives the file `from` the name `to` only when no file has that name yet, and takes the
// old name away: renameat2 with RENAME_NOREPLACE, or, where the file system lacks it,
// link(2) and unlink(2) (a run killed between the two leaves both names, which
// file_link_count shows). LINK_TAKEN when `to` exists (nothing changed); LINK_FAILED,
// errno set, on any other error.
LinkResult file_move_new(const std::string& from_dos_path, const std::string& to_dos_path);
// The number of names the file has (st_nlink), or -1 when it cannot be examined.
int file_link_count(const std::string& dos_path);
// 0 when `dos_path` is a folder whose entries can be listed, else the reason as an
// errno value (ENOENT, ENOTDIR, EACCES, ...).
int folder_error(const std::string& dos_path);
// Whether an errno value means that the disk (or the file-size limit) has no more
// room: ENOSPC, EDQUOT or EFBIG.
bool no_room_error(int error);
// Why a write failed, in the words of the reports: "no room on disk" for a full disk
// or quota (ENOSPC, EDQUOT), "file-size limit reached" for a write past the file-size
// limit (EFBIG), the system's text (strerror) for anything else.
std::string write_failure_reason(int error);

// The read-only attribute: setting it clears every write permission bit, clearing it
// gives the owner write permission (other bits stay). Only a regular file is changed,
// never the target of a symbolic link.
bool set_read_only(const std::string& dos_path, bool read_only);
bool is_read_only(const std::string& dos_path);

// Byte-range locks (fcntl), the way programs that share a message base lock it: a
// write lock on `length` bytes from `offset`, taken without waiting. The lock belongs
// to the open file (an open file description lock, F_OFD_SETLK), so closing another
// handle of the same file in this program does not drop it, and a second handle of
// this program conflicts with it as another program's lock does; other programs'
// classic fcntl(F_SETLK) locks and these conflict both ways. Where the system lacks
// open file description locks, a classic process lock is taken instead. Released by
// file_unlock_range or when the file is closed.
enum RangeLock { RANGE_LOCKED, RANGE_BUSY, RANGE_FAILED };
// RANGE_BUSY when another handle or program holds a conflicting lock; RANGE_FAILED,
// errno set, on any other error.
RangeLock file_lock_range(HostFile& file, std::int64_t offset, std::int64_t length);
bool file_unlock_range(HostFile& file, std::int64_t offset, std::int64_t length);

// Fault injection for tests, in an executable built with KESP_FAULT_HOOK only (the
// installed program has none): KESP_FAULT names a fault and the file operation it
// strikes, counting every open, write, reservation, cut, sync, rename, link, removal
// and attribute change made here from 1. "kill@N" raises SIGKILL before the N-th
// operation, "stop@N" SIGSTOP (the test continues the program); "full@N" makes the
// N-th and every later write, reservation, file creation and sync fail with ENOSPC, as
// a disk that ran full.

} // namespace kesp
