// crash_recorder: a disk image served as one file, "disk", in a FUSE file system of
// its own, with every request that changes it or asks for it to be on disk written to a
// log (write_log.hpp) before it is answered.
//
//   crash_recorder IMAGE LOG MOUNTPOINT
//
// IMAGE is changed in place (it ends as the disk's last image); LOG is created. The
// program stays in the foreground and serves one request at a time, so the log holds
// the requests in the order they were answered; `fusermount3 -u MOUNTPOINT` ends it.
// A loop device over MOUNTPOINT/disk is the recorded disk: the loop driver writes
// through to the file and turns each flush (and the flush behind a write the file
// system wants on disk at once) into an fsync of it.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "write_log.hpp"

namespace {

constexpr const char* DISK_NAME = "/disk";

int image_fd = -1;
int log_fd = -1;
off_t image_size = 0;

// Appends one record to the log; a log that cannot be written fails the request, so
// that no change reaches the image unrecorded.
int log_record(char kind, std::uint64_t offset, std::uint64_t length, const void* data) {
    const std::string bytes = kesp_crash::record_bytes(kind, offset, length, data);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(log_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool is_disk(const char* path) { return std::strcmp(path, DISK_NAME) == 0; }

int recorder_getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!is_disk(path)) return -ENOENT;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = image_size;
    st->st_blksize = 4096;
    st->st_blocks = image_size / 512;
    return 0;
}

int recorder_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                     enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, DISK_NAME + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int recorder_open(const char* path, struct fuse_file_info* fi) {
    if (!is_disk(path)) return -ENOENT;
    // No page cache of the kernel's between the loop device and the log: each write
    // of the loop device comes here as it is made.
    fi->direct_io = 1;
    return 0;
}

int recorder_read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    ssize_t n;
    do {
        n = ::pread(image_fd, buffer, size, offset);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : static_cast<int>(n);
}

int recorder_write(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    if (offset < 0 || offset + static_cast<off_t>(size) > image_size) return -ENOSPC;
    if (int rc = log_record(kesp_crash::RECORD_WRITE, static_cast<std::uint64_t>(offset), size, buffer)) return rc;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(image_fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -EIO;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(size);
}

// A flush of the disk's cache: everything answered before it is on disk.
int recorder_fsync(const char*, int, struct fuse_file_info*) {
    return log_record(kesp_crash::RECORD_FLUSH, 0, 0, nullptr);
}

// The loop device's discard and write-zeroes requests: the range reads as zeroes after.
int recorder_fallocate(const char*, int mode, off_t offset, off_t length, struct fuse_file_info*) {
    if (offset < 0 || length < 0 || offset + length > image_size) return -EINVAL;
    if (!(mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE))) return 0;   // room only: it is all there
    if (int rc = log_record(kesp_crash::RECORD_ZEROES, static_cast<std::uint64_t>(offset),
                            static_cast<std::uint64_t>(length), nullptr))
        return rc;
    if (::fallocate(image_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) != 0) return -errno;
    return 0;
}

void* recorder_init(struct fuse_conn_info*, struct fuse_config* config) {
    config->direct_io = 1;
    config->attr_timeout = 3600;
    config->entry_timeout = 3600;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: crash_recorder IMAGE LOG MOUNTPOINT\n");
        return 2;
    }
    image_fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
    if (image_fd < 0) {
        std::fprintf(stderr, "crash_recorder: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    struct stat st;
    if (::fstat(image_fd, &st) != 0) {
        std::fprintf(stderr, "crash_recorder: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    image_size = st.st_size;
    log_fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (log_fd < 0 || ::write(log_fd, kesp_crash::LOG_MAGIC, kesp_crash::LOG_MAGIC_SIZE) !=
                          static_cast<ssize_t>(kesp_crash::LOG_MAGIC_SIZE)) {
        std::fprintf(stderr, "crash_recorder: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }

    struct fuse_operations operations {};
    operations.getattr = recorder_getattr;
    operations.readdir = recorder_readdir;
    operations.open = recorder_open;
    operations.read = recorder_read;
    operations.write = recorder_write;
    operations.fsync = recorder_fsync;
    operations.fallocate = recorder_fallocate;
    operations.init = recorder_init;

    // Foreground, one request at a time.
    char name[] = "crash_recorder";
    char foreground[] = "-f";
    char single[] = "-s";
    char options[] = "-o";
    char option_list[] = "fsname=kesp-crash,subtype=kesp-crash";
    char* fuse_argv[] = {name, foreground, single, options, option_list, argv[3], nullptr};
    int rc = fuse_main(6, fuse_argv, &operations, nullptr);
    ::close(image_fd);
    ::close(log_fd);
    return rc;
}
