// Files opened the DOS way: binary, with sharing modes mapped to flock() locks.
#include "host/files.hpp"

#include "host/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef KESP_FAULT_HOOK
#include <signal.h>

#include <cstdlib>
#endif

namespace kesp {

namespace {

// The last failed open, for the messages that report it.
struct Failure {
    std::string host_path;
    OpenFailure kind = OPEN_FAILED_SYSTEM;
    int error = 0;
    const char* type = "";  // what stands there instead of a regular file
} last_failure;

// The file-size limit (ulimit -f) the run was started with, read at the first
// reservation: nothing in the program changes it, and a reservation is made for every
// message rewritten.
bool size_limit_known = false;
rlim_t size_limit = RLIM_INFINITY;

rlim_t file_size_limit() {
    if (!size_limit_known) {
        struct rlimit limit;
        size_limit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
        size_limit_known = true;
    }
    return size_limit;
}

void note_type(mode_t mode) {
    last_failure.type = S_ISDIR(mode) ? "folder" : S_ISFIFO(mode) ? "FIFO" : S_ISSOCK(mode) ? "socket"
                        : (S_ISCHR(mode) || S_ISBLK(mode)) ? "device" : "unknown kind";
}

// Records why an open failed, closes `fd` when it is open, and leaves errno at `error`.
bool refuse(int fd, const std::string& host_path, OpenFailure kind, int error) {
    if (fd >= 0) ::close(fd);
    last_failure.host_path = host_path;
    last_failure.kind = kind;
    last_failure.error = error;
    errno = error;
    return false;
}

#ifdef KESP_FAULT_HOOK
// The test build's fault hook (see files.hpp): true when the operation must fail
// with ENOSPC; a kill or stop is raised here.
bool fault_point(bool writes) {
    static long count = 0;
    static long at = -1;
    static char kind = 0;
    static bool disk_full = false;
    if (at < 0) {
        at = 0;
        if (const char* fault = std::getenv("KESP_FAULT")) {
            const char* sign = std::strchr(fault, '@');
            if (sign) {
                kind = fault[0];
                at = std::atol(sign + 1);
            }
        }
    }
    ++count;
    if (count == at) {
        if (kind == 'k') ::raise(SIGKILL);
        if (kind == 's') ::raise(SIGSTOP);
        if (kind == 'f') disk_full = true;
    }
    if (disk_full && writes) {
        errno = ENOSPC;
        return true;
    }
    return false;
}
#else
constexpr bool fault_point(bool) { return false; }
#endif

// Repeats `step` (one read or write of what is left from `done` on) until `size` bytes
// have gone, the end of the file, or an error other than EINTR: the bytes moved, or -1
// (with the bytes moved before the error in `*moved`, when asked for).
template <class Step>
long move_bytes(std::size_t size, Step step, std::size_t* moved = nullptr) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (moved) *moved = done;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (moved) *moved = done;
    return static_cast<long>(done);
}

} // namespace

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        file_close(*this);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

HostFile::~HostFile() { file_close(*this); }

HostFolder& HostFolder::operator=(HostFolder&& other) noexcept {
    if (this != &other) {
        folder_close(*this);
        fd = other.fd;
        path = std::move(other.path);
        other.fd = -1;
    }
    return *this;
}

HostFolder::~HostFolder() { folder_close(*this); }

bool folder_open(HostFolder& folder, const std::string& dos_path) {
    folder_close(folder);
    const std::string path = host_path(dos_path);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    folder.fd = fd;
    folder.path = path;
    return true;
}

void folder_close(HostFolder& folder) {
    if (folder.fd >= 0) {
        ::close(folder.fd);
        folder.fd = -1;
    }
}

bool file_open_host(HostFile& file, const std::string& host_path, OpenMode mode, Share share,
                    const HostFolder* folder, std::int64_t* size) {
    file_close(file);
    // The path a failure names: a name in an open folder is shown within the folder.
    const auto shown = [&] { return folder ? folder->path + "/" + host_path : host_path; };
    // Never blocking: a FIFO without a writer or a device would otherwise hold the open
    // for ever. Only regular files pass the checks below, where O_NONBLOCK changes nothing.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool writing = true;
    switch (mode) {
    case OPEN_READ: flags |= O_RDONLY; writing = false; break;
    case OPEN_READ_OWN: flags |= O_RDONLY | O_NOFOLLOW; writing = false; break;
    case OPEN_READ_WRITE: flags |= O_RDWR | O_NOFOLLOW; break;
    case OPEN_CREATE: flags |= O_RDWR | O_CREAT | O_NOFOLLOW; break;  // truncated once the lock is held
    case OPEN_CREATE_NEW: flags |= O_RDWR | O_CREAT | O_EXCL; break;  // O_EXCL never follows
    case OPEN_APPEND: flags |= O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW; break;
    }
    if (fault_point(mode == OPEN_CREATE || mode == OPEN_CREATE_NEW)) return false;
    const int base = folder ? folder->fd : AT_FDCWD;
    int fd;
    do {
        fd = ::openat(base, host_path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        int error = errno;
        OpenFailure kind = OPEN_FAILED_SYSTEM;
        struct stat st;
        // ELOOP under O_NOFOLLOW, EEXIST under O_EXCL: the name may be a symbolic link.
        // ENXIO: a socket; EISDIR: a folder. Said as what stands there.
        if ((error == ELOOP || error == ENXIO || error == EEXIST || error == EISDIR) &&
            ::fstatat(base, host_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) {
                if (flags & (O_NOFOLLOW | O_EXCL)) kind = OPEN_FAILED_SYMLINK;
            } else if (!S_ISREG(st.st_mode)) {
                note_type(st.st_mode);
                kind = OPEN_FAILED_NOT_REGULAR;
            }
        }
        return refuse(-1, shown(), kind, error);
    }

    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(fd, shown(), OPEN_FAILED_SYSTEM, errno);
    if (!S_ISREG(st.st_mode)) {
        note_type(st.st_mode);
        return refuse(fd, shown(), OPEN_FAILED_NOT_REGULAR, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Writing through a second name would change a file somewhere else.
    if (writing && st.st_nlink > 1) return refuse(fd, shown(), OPEN_FAILED_HARD_LINKS, EMLINK);
    // O_NONBLOCK stays: on a regular file it changes nothing for reads and writes, and
    // taking it off would cost two calls for every message opened.
    if (share != SHARE_DENY_NONE) {
        int operation = (share == SHARE_DENY_ALL ? LOCK_EX : LOCK_SH) | LOCK_NB;
        int rc;
        do {
            rc = ::flock(fd, operation);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {  // a share violation
            int error = errno;
            return refuse(fd, shown(), error == EWOULDBLOCK ? OPEN_FAILED_LOCKED : OPEN_FAILED_SYSTEM,
                          error);
        }
    }
    if (mode == OPEN_CREATE && ::ftruncate(fd, 0) != 0) return refuse(fd, shown(), OPEN_FAILED_SYSTEM, errno);
    if (!folder && (mode == OPEN_CREATE || mode == OPEN_CREATE_NEW || mode == OPEN_APPEND))
        note_new_file(host_path);
    if (size) *size = mode == OPEN_CREATE ? 0 : static_cast<std::int64_t>(st.st_size);
    file.fd = fd;
    return true;
}

bool file_open(HostFile& file, const std::string& dos_path, OpenMode mode, Share share) {
    return file_open_host(file, host_path(dos_path), mode, share);
}

void file_close(HostFile& file) {
    if (file.fd >= 0) {
        ::close(file.fd);  // releases the lock
        file.fd = -1;
    }
}

long file_read(HostFile& file, void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    return move_bytes(size, [&](std::size_t done) { return ::read(file.fd, bytes + done, size - done); });
}

bool file_write(HostFile& file, const void* buffer, std::size_t size) {
    if (fault_point(true)) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return move_bytes(size, [&](std::size_t done) { return ::write(file.fd, bytes + done, size - done); }) ==
           static_cast<long>(size);
}

bool file_append(HostFile& file, const void* buffer, std::size_t size) {
    if (fault_point(true)) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    const long result =
        move_bytes(size, [&](std::size_t from) { return ::write(file.fd, bytes + from, size - from); }, &done);
    if (result == static_cast<long>(size)) return true;
    const int error = result < 0 ? errno : ENOSPC;
    // After an appending write the file position is the end of what it wrote, so the
    // part that got through ends there, whatever others appended before it. A cut that
    // fails too leaves the part; the write's error is what is reported.
    const off_t end = done > 0 ? ::lseek(file.fd, 0, SEEK_CUR) : -1;
    if (end >= static_cast<off_t>(done)) static_cast<void>(file_truncate(file, end - static_cast<off_t>(done)));
    errno = error;
    return false;
}

bool file_seek(HostFile& file, std::int64_t offset) { return ::lseek(file.fd, offset, SEEK_SET) == offset; }

long file_read_two(HostFile& file, void* first, std::size_t first_size, void* second, std::size_t second_size,
                   std::int64_t expected) {
    struct iovec parts[2] = {{first, first_size}, {second, second_size}};
    ssize_t n;
    do {
        n = ::readv(file.fd, parts, 2);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    auto done = static_cast<std::size_t>(n);
    const std::size_t total = first_size + second_size;
    const std::size_t wanted = expected >= 0 && static_cast<std::uint64_t>(expected) < total
                                   ? static_cast<std::size_t>(expected) : total;
    // Fewer bytes than the file was known to hold: read on as file_read does. More is
    // not looked for: a read that stops short of the room has met the end of the file.
    while (n > 0 && done < wanted) {
        n = done < first_size ? ::read(file.fd, static_cast<unsigned char*>(first) + done, first_size - done)
                              : ::read(file.fd, static_cast<unsigned char*>(second) + (done - first_size),
                                       total - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

long file_read_at(HostFile& file, void* buffer, std::size_t size, std::int64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    return move_bytes(size, [&](std::size_t done) {
        return ::pread(file.fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool file_write_at(HostFile& file, const void* buffer, std::size_t size, std::int64_t offset) {
    if (fault_point(true)) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return move_bytes(size, [&](std::size_t done) {
               return ::pwrite(file.fd, bytes + done, size - done, static_cast<off_t>(offset + done));
           }) == static_cast<long>(size);
}

bool file_write_pieces_at(HostFile& file, const void* const* pieces, int count, std::size_t size,
                          std::int64_t offset) {
    if (fault_point(true)) return false;
    constexpr int MAX_PARTS = 64;
    struct iovec parts[MAX_PARTS];
    int next = 0;
    while (next < count) {
        const int taken = count - next < MAX_PARTS ? count - next : MAX_PARTS;
        for (int i = 0; i < taken; ++i) parts[i] = {const_cast<void*>(pieces[next + i]), size};
        const std::size_t total = static_cast<std::size_t>(taken) * size;
        const std::int64_t at = offset + static_cast<std::int64_t>(next) * static_cast<std::int64_t>(size);
        ssize_t n;
        do {
            n = ::pwritev(file.fd, parts, taken, static_cast<off_t>(at));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < total) {
            // What the system took in part goes on piece by piece.
            const std::size_t done = static_cast<std::size_t>(n);
            for (int i = static_cast<int>(done / size); i < taken; ++i) {
                const std::size_t from = i == static_cast<int>(done / size) ? done % size : 0;
                const auto* bytes = static_cast<const unsigned char*>(pieces[next + i]);
                const std::int64_t piece_at = at + static_cast<std::int64_t>(i) * static_cast<std::int64_t>(size);
                if (move_bytes(size - from, [&](std::size_t moved) {
                        return ::pwrite(file.fd, bytes + from + moved, size - from - moved,
                                        static_cast<off_t>(piece_at + from + moved));
                    }) != static_cast<long>(size - from))
                    return false;
            }
        }
        next += taken;
    }
    return true;
}

std::int64_t file_size(HostFile& file) {
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return -1;
    return st.st_size;
}

bool file_truncate_here(HostFile& file) {
    if (fault_point(false)) return false;
    off_t here = ::lseek(file.fd, 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(file.fd, here) == 0;
}

bool file_reserve(HostFile& file, std::int64_t size) {
    if (fault_point(true)) return false;
    if (size <= 0) return true;
    int rc = ::posix_fallocate(file.fd, 0, size);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

bool file_reserve_keep_size(HostFile& file, std::int64_t size, std::int64_t known_size) {
    if (fault_point(true)) return false;
    std::int64_t old_size = known_size >= 0 ? known_size : file_size(file);
    if (size <= 0 || (old_size >= 0 && size <= old_size)) return true;
    // A reservation that keeps the size is not held to the file-size limit; the write
    // after it would be.
    if (static_cast<rlim_t>(size) > file_size_limit()) {
        errno = EFBIG;
        return false;
    }
    if (::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    int rc = ::posix_fallocate(file.fd, old_size, size - old_size);
    if (rc == 0) return true;
    // Nothing of a failed reservation stays behind.
    if (old_size >= 0 && file_size(file) > old_size) (void)::ftruncate(file.fd, old_size);
    errno = rc;
    return false;
}

bool file_truncate(HostFile& file, std::int64_t size) {
    if (fault_point(false)) return false;
    return ::ftruncate(file.fd, static_cast<off_t>(size)) == 0;
}

namespace {

// fsync of an open file or folder.
bool sync_fd(int fd) {
    if (fault_point(true)) return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

bool file_sync(HostFile& file) { return sync_fd(file.fd); }

bool folder_sync(const HostFolder& folder) { return sync_fd(folder.fd); }

bool folder_sync(const std::string& dos_path) {
    HostFolder folder;
    return folder_open(folder, dos_path) && folder_sync(folder);
}

bool file_system_sync(const HostFolder& folder) {
    if (fault_point(true)) return false;
    return ::syncfs(folder.fd) == 0;
}

bool file_exists(const std::string& dos_path) {
    struct stat st;
    return ::lstat(host_path(dos_path).c_str(), &st) == 0;
}

bool file_remove(const std::string& dos_path) {
    if (fault_point(false)) return false;
    return ::unlink(host_path(dos_path).c_str()) == 0;
}

bool file_remove_in(const HostFolder& folder, const std::string& name) {
    if (fault_point(false)) return false;
    return ::unlinkat(folder.fd, name.c_str(), 0) == 0;
}

LinkResult file_move_new(const std::string& from_dos_path, const std::string& to_dos_path) {
    if (fault_point(false)) return LINK_FAILED;
    const std::string from = host_path(from_dos_path);
    const std::string to = host_path(to_dos_path);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return LINK_DONE;
    if (errno == EEXIST) return LINK_TAKEN;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LINK_FAILED;
    // A file system without RENAME_NOREPLACE: the new name first, then the old one gone.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? LINK_TAKEN : LINK_FAILED;
    if (fault_point(false)) return LINK_FAILED;
    if (::unlink(from.c_str()) != 0) return LINK_FAILED;
    return LINK_DONE;
}

int file_link_count(const std::string& dos_path) {
    struct stat st;
    if (::stat(host_path(dos_path).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_nlink);
}

int folder_error(const std::string& dos_path) {
    std::string path = host_path(dos_path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return errno;
    ::closedir(folder);
    return 0;
}

bool no_room_error(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string write_failure_reason(int error) {
    if (error == ENOSPC || error == EDQUOT) return "no room on disk";
    if (error == EFBIG) return "file-size limit reached";
    return std::strerror(error);
}

bool file_rename(const std::string& from_dos, const std::string& to_dos) {
    if (fault_point(false)) return false;
    return ::rename(host_path(from_dos).c_str(), host_path(to_dos).c_str()) == 0;
}

bool set_read_only(const std::string& dos_path, bool read_only) {
    if (fault_point(false)) return false;
    std::string path = host_path(dos_path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    // Should the name have become a symbolic link since, it is refused, not followed.
    if (::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // Without /proc the C library cannot change a mode without following; the name was
    // a regular file a moment ago.
    return (errno == ENOTSUP || errno == EOPNOTSUPP) && ::chmod(path.c_str(), mode) == 0;
}

bool is_read_only(const std::string& dos_path) {
    struct stat st;
    if (::lstat(host_path(dos_path).c_str(), &st) != 0) return false;
    return !(st.st_mode & S_IWUSR);
}

OpenFailure last_open_failure() { return last_failure.kind; }

std::string open_failure_text() {
    std::string reason;
    switch (last_failure.kind) {
    case OPEN_FAILED_SYSTEM: reason = std::strerror(last_failure.error); break;
    case OPEN_FAILED_LOCKED: reason = "locked by another program"; break;
    case OPEN_FAILED_SYMLINK: reason = "a symbolic link, not followed"; break;
    case OPEN_FAILED_NOT_REGULAR: reason = std::string("not a regular file (") + last_failure.type + ")"; break;
    case OPEN_FAILED_HARD_LINKS: reason = "has more than one hard link"; break;
    }
    return last_failure.host_path + ": " + reason;
}

std::string system_failure_text(const std::string& dos_path) {
    const int error = errno;
    return host_path(dos_path) + ": " + (error != 0 ? std::strerror(error) : "write failed");
}

void reset_files_state() {
    last_failure = Failure{};
    size_limit_known = false;
}

namespace {

// One fcntl record lock request on the range: the open file description's own lock
// where the system has it, a classic process lock otherwise.
int range_lock_call(HostFile& file, short type, std::int64_t offset, std::int64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;   // must be 0 for an open file description lock
    int rc;
    do {
        rc = ::fcntl(file.fd, F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno == EINVAL) {
        range.l_pid = 0;
        do {
            rc = ::fcntl(file.fd, F_SETLK, &range);
        } while (rc != 0 && errno == EINTR);
    }
    return rc;
}

} // namespace

RangeLock file_lock_range(HostFile& file, std::int64_t offset, std::int64_t length) {
    if (range_lock_call(file, F_WRLCK, offset, length) == 0) return RANGE_LOCKED;
    return errno == EAGAIN || errno == EACCES ? RANGE_BUSY : RANGE_FAILED;
}

bool file_unlock_range(HostFile& file, std::int64_t offset, std::int64_t length) {
    return range_lock_call(file, F_UNLCK, offset, length) == 0;
}

} // namespace kesp
