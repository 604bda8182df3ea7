// Files opened the DOS way: binary, with sharing modes mapped to flock() locks.
#include "host/files.hpp"

#include "host/paths.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kesp {

namespace {

// Closes `fd` without disturbing errno.
void close_keeping_errno(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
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

bool file_open_host(HostFile& file, const std::string& host_path, OpenMode mode, Share share) {
    file_close(file);
    int flags = O_CLOEXEC;
    switch (mode) {
    case OPEN_READ: flags |= O_RDONLY; break;
    case OPEN_READ_WRITE: flags |= O_RDWR; break;
    case OPEN_CREATE: flags |= O_RDWR | O_CREAT; break;  // truncated once the lock is held
    case OPEN_CREATE_NEW: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    case OPEN_APPEND: flags |= O_RDWR | O_CREAT | O_APPEND; break;
    }
    int fd;
    do {
        fd = ::open(host_path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    if (share != SHARE_DENY_NONE) {
        int operation = (share == SHARE_DENY_ALL ? LOCK_EX : LOCK_SH) | LOCK_NB;
        int rc;
        do {
            rc = ::flock(fd, operation);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {  // a share violation
            close_keeping_errno(fd);
            return false;
        }
    }
    if (mode == OPEN_CREATE && ::ftruncate(fd, 0) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    if (mode == OPEN_CREATE || mode == OPEN_CREATE_NEW || mode == OPEN_APPEND) note_new_file(host_path);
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
    std::size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::read(file.fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool file_write(HostFile& file, const void* buffer, std::size_t size) {
    std::size_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::write(file.fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool file_seek(HostFile& file, std::int64_t offset) { return ::lseek(file.fd, offset, SEEK_SET) == offset; }

long file_read_at(HostFile& file, void* buffer, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::pread(file.fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool file_write_at(HostFile& file, const void* buffer, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < size) {
        ssize_t n = ::pwrite(file.fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t file_size(HostFile& file) {
    struct stat st;
    if (::fstat(file.fd, &st) != 0) return -1;
    return st.st_size;
}

bool file_truncate_here(HostFile& file) {
    off_t here = ::lseek(file.fd, 0, SEEK_CUR);
    return here >= 0 && ::ftruncate(file.fd, here) == 0;
}

bool file_reserve(HostFile& file, std::int64_t size) {
    if (size <= 0) return true;
    int rc = ::posix_fallocate(file.fd, 0, size);
    if (rc != 0) {
        errno = rc;
        return false;
    }
    return true;
}

bool file_exists(const std::string& dos_path) {
    struct stat st;
    return ::stat(host_path(dos_path).c_str(), &st) == 0;
}

bool file_remove(const std::string& dos_path) { return ::unlink(host_path(dos_path).c_str()) == 0; }

bool file_rename(const std::string& from_dos, const std::string& to_dos) {
    return ::rename(host_path(from_dos).c_str(), host_path(to_dos).c_str()) == 0;
}

bool set_read_only(const std::string& dos_path, bool read_only) {
    std::string path = host_path(dos_path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    mode = read_only ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return ::chmod(path.c_str(), mode) == 0;
}

bool is_read_only(const std::string& dos_path) {
    struct stat st;
    if (::stat(host_path(dos_path).c_str(), &st) != 0) return false;
    return !(st.st_mode & S_IWUSR);
}

} // namespace kesp
