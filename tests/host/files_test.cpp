// Opening with sharing modes, creation, truncation, space reservation, read-only.
#include "host/files.hpp"
#include "support/env.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kesp::HostFile;
using kesp_test::TempDir;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESP_DRIVE_M", dir.path);
        kesp_test::write_file(dir.file("12.msg"), "0123456789");
    }
    TempDir dir;
    kesp_test::ScopedEnv env;
};

TEST_F(Files, SharingModes) {
    struct Case {
        kesp::Share first;
        kesp::Share second;
        bool second_opens;
    } cases[] = {
        {kesp::SHARE_DENY_ALL, kesp::SHARE_DENY_ALL, false},
        {kesp::SHARE_DENY_ALL, kesp::SHARE_DENY_WRITE, false},
        {kesp::SHARE_DENY_ALL, kesp::SHARE_DENY_NONE, true},
        {kesp::SHARE_DENY_WRITE, kesp::SHARE_DENY_WRITE, true},
        {kesp::SHARE_DENY_WRITE, kesp::SHARE_DENY_ALL, false},
        {kesp::SHARE_DENY_NONE, kesp::SHARE_DENY_ALL, true},
    };
    for (const Case& c : cases) {
        HostFile first, second;
        ASSERT_TRUE(kesp::file_open(first, "M:\\12.MSG", kesp::OPEN_READ_WRITE, c.first));
        EXPECT_EQ(kesp::file_open(second, "M:\\12.MSG", kesp::OPEN_READ, c.second), c.second_opens)
            << c.first << " then " << c.second;
        if (!c.second_opens) {
            EXPECT_EQ(errno, EWOULDBLOCK);
            EXPECT_FALSE(second.is_open());
        }
        kesp::file_close(first);
        kesp::file_close(second);
        // Once the first is closed the second open succeeds.
        EXPECT_TRUE(kesp::file_open(second, "M:\\12.MSG", kesp::OPEN_READ, c.second));
    }
}

TEST_F(Files, LockHeldByAnotherProgramIsAShareViolation) {
    int fd = ::open(dir.file("12.msg").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    HostFile file;
    EXPECT_FALSE(kesp::file_open(file, "M:\\12.msg", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));
    EXPECT_TRUE(kesp::file_open(file, "M:\\12.msg", kesp::OPEN_READ, kesp::SHARE_DENY_WRITE));
    // A create that cannot lock leaves the contents alone.
    kesp::file_close(file);
    HostFile create;
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(kesp::file_open(create, "M:\\12.msg", kesp::OPEN_CREATE, kesp::SHARE_DENY_ALL));
    EXPECT_EQ(kesp_test::read_file(dir.file("12.msg")), "0123456789");
    ::close(fd);
}

TEST_F(Files, OpenModes) {
    HostFile file;
    EXPECT_FALSE(kesp::file_open(file, "M:\\NONE.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_NONE));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_CREATE_NEW, kesp::SHARE_DENY_ALL));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(kesp::file_open(file, "M:\\", kesp::OPEN_READ, kesp::SHARE_DENY_NONE));
    EXPECT_EQ(errno, EISDIR);

    ASSERT_TRUE(kesp::file_open(file, "M:\\13.MSG", kesp::OPEN_CREATE_NEW, kesp::SHARE_DENY_ALL));
    EXPECT_TRUE(kesp::file_write(file, "abc", 3));
    kesp::file_close(file);
    EXPECT_EQ(kesp_test::read_file(dir.file("13.MSG")), "abc");

    ASSERT_TRUE(kesp::file_open(file, "M:\\13.MSG", kesp::OPEN_APPEND, kesp::SHARE_DENY_WRITE));
    ASSERT_TRUE(kesp::file_seek(file, 0));
    EXPECT_TRUE(kesp::file_write(file, "de", 2));
    kesp::file_close(file);
    EXPECT_EQ(kesp_test::read_file(dir.file("13.MSG")), "abcde");

    ASSERT_TRUE(kesp::file_open(file, "M:\\13.MSG", kesp::OPEN_CREATE, kesp::SHARE_DENY_ALL));
    EXPECT_EQ(kesp::file_size(file), 0);
    kesp::file_close(file);

    // New files: 0666 less the umask.
    mode_t old = ::umask(027);
    ASSERT_TRUE(kesp::file_open(file, "M:\\14.MSG", kesp::OPEN_CREATE, kesp::SHARE_DENY_NONE));
    ::umask(old);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("14.MSG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Files, ReadSeekTruncateReserve) {
    HostFile file;
    ASSERT_TRUE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));
    char buffer[32] = {};
    EXPECT_EQ(kesp::file_read(file, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(kesp::file_read(file, buffer, sizeof buffer), 6);
    EXPECT_EQ(kesp::file_read(file, buffer, sizeof buffer), 0);

    ASSERT_TRUE(kesp::file_seek(file, 0));
    ASSERT_TRUE(kesp::file_reserve(file, 100000));
    EXPECT_EQ(kesp::file_size(file), 100000);
    ASSERT_TRUE(kesp::file_write(file, "ABCDEFG", 7));
    ASSERT_TRUE(kesp::file_truncate_here(file));
    EXPECT_EQ(kesp::file_size(file), 7);
    kesp::file_close(file);
    EXPECT_EQ(kesp_test::read_file(dir.file("12.msg")), "ABCDEFG");

    // Moving a file closes the one it replaces.
    HostFile a, b;
    ASSERT_TRUE(kesp::file_open(a, "M:\\12.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_ALL));
    ASSERT_TRUE(kesp::file_open(b, "M:\\13.MSG", kesp::OPEN_CREATE, kesp::SHARE_DENY_ALL));
    a = std::move(b);
    EXPECT_FALSE(b.is_open());
    HostFile c;
    EXPECT_TRUE(kesp::file_open(c, "M:\\12.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_ALL));
    EXPECT_FALSE(kesp::file_open(c, "M:\\13.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_ALL));
}

// A message is opened in its open folder by its name and read with its known size:
// header and text land in their two buffers, however the size known and the room
// compare with the file.
TEST_F(Files, OpenInAFolderAndReadIntoTwoBuffers) {
    kesp::HostFolder folder;
    ASSERT_TRUE(kesp::folder_open(folder, "M:\\"));
    EXPECT_FALSE(kesp::folder_open(folder, "M:\\12.MSG"));   // no folder
    ASSERT_TRUE(kesp::folder_open(folder, "M:\\"));
    struct Case {
        std::size_t first, second;
        std::int64_t expected;
        long got;
        std::string head, rest;
    } cases[] = {
        {4, 32, 10, 10, "0123", "456789"},   // the size known
        {4, 32, -1, 10, "0123", "456789"},   // unknown
        {4, 32, 3, 10, "0123", "456789"},    // grown since: all of it still comes
        {4, 32, 50, 10, "0123", "456789"},   // shorter than known: the end of the file
        {4, 3, 10, 7, "0123", "456"},        // the room is full
        {16, 8, 10, 10, "0123456789", ""},   // ends within the first buffer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "/" + std::to_string(c.second) + "/" + std::to_string(c.expected));
        HostFile file;
        std::int64_t size = -1;
        ASSERT_TRUE(kesp::file_open_host(file, "12.msg", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL, &folder, &size));
        EXPECT_EQ(size, 10);
        std::string first(c.first, '.'), second(c.second, '.');
        EXPECT_EQ(kesp::file_read_two(file, first.data(), first.size(), second.data(), second.size(), c.expected),
                  c.got);
        EXPECT_EQ(first.substr(0, c.head.size()), c.head);
        EXPECT_EQ(second.substr(0, c.rest.size()), c.rest);
    }
    // The lock is the same as by path.
    HostFile held, other;
    ASSERT_TRUE(kesp::file_open_host(held, "12.msg", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL, &folder));
    EXPECT_FALSE(kesp::file_open(other, "M:\\12.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_WRITE));
    EXPECT_FALSE(kesp::file_open_host(other, "none.msg", kesp::OPEN_READ, kesp::SHARE_DENY_NONE, &folder));
}

// The syncs of a file, a folder and a folder's file system, and why they fail: a name
// that is no folder, a folder that is not there, a handle that is not open.
TEST_F(Files, SyncsAndTheirFailures) {
    kesp::HostFolder folder, closed;
    HostFile file, closed_file;
    ASSERT_TRUE(kesp::folder_open(folder, "M:\\"));
    ASSERT_TRUE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_NONE));
    const struct {
        const char* what;
        bool (*sync)(kesp::HostFolder&, HostFile&);
        int error;   // 0: it succeeds
    } cases[] = {
        {"a file", [](kesp::HostFolder&, HostFile& f) { return kesp::file_sync(f); }, 0},
        {"a folder by its path", [](kesp::HostFolder&, HostFile&) { return kesp::folder_sync("M:\\"); }, 0},
        {"an open folder", [](kesp::HostFolder& d, HostFile&) { return kesp::folder_sync(d); }, 0},
        {"a file system", [](kesp::HostFolder& d, HostFile&) { return kesp::file_system_sync(d); }, 0},
        {"a file as a folder", [](kesp::HostFolder&, HostFile&) { return kesp::folder_sync("M:\\12.MSG"); }, ENOTDIR},
        {"a missing folder", [](kesp::HostFolder&, HostFile&) { return kesp::folder_sync("M:\\NONE"); }, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(c.sync(folder, file), c.error == 0);
        if (c.error != 0) {
            EXPECT_EQ(errno, c.error);
        }
    }
    for (bool synced : {kesp::file_sync(closed_file), kesp::folder_sync(closed), kesp::file_system_sync(closed)}) {
        EXPECT_FALSE(synced);
    }
}

// A failed write is named for what stopped it, from the errno the write itself left:
// the file-size limit (ulimit -f, with SIGXFSZ ignored as kesp does), a full file
// system (a small tmpfs), and anything else in the system's words.
TEST_F(Files, WriteFailuresAreNamedForWhatStoppedThem) {
    const std::string big(64 * 1024, 'x');
    HostFile file;
    ASSERT_TRUE(kesp::file_open(file, "M:\\LIMITED.MSG", kesp::OPEN_CREATE, kesp::SHARE_DENY_NONE));
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = 4096;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = kesp::file_write_at(file, big.data(), big.size(), 8192);
    const int limit_error = errno;
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(kesp::write_failure_reason(limit_error), "file-size limit reached");

    ASSERT_TRUE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_READ, kesp::SHARE_DENY_NONE));
    EXPECT_FALSE(kesp::file_write(file, "a", 1));
    EXPECT_EQ(kesp::write_failure_reason(errno), "Bad file descriptor");

    const std::string small = dir.file("small");
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    ASSERT_TRUE(kesp::file_open(file, "M:\\small\\FULL.MSG", kesp::OPEN_CREATE, kesp::SHARE_DENY_NONE));
    EXPECT_FALSE(kesp::file_write(file, big.data(), big.size()));
    EXPECT_EQ(kesp::write_failure_reason(errno), "no room on disk");
    kesp::file_close(file);
}

TEST_F(Files, ReadOnlyAttribute) {
    const std::string path = dir.file("12.msg");
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    struct stat st;
    EXPECT_FALSE(kesp::is_read_only("M:\\12.MSG"));
    ASSERT_TRUE(kesp::set_read_only("M:\\12.MSG", true));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(kesp::is_read_only("M:\\12.MSG"));
    ASSERT_TRUE(kesp::set_read_only("M:\\12.MSG", false));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(kesp::is_read_only("M:\\12.MSG"));
    EXPECT_FALSE(kesp::set_read_only("M:\\NONE.MSG", true));
}

TEST_F(Files, ExistsAndRemove) {
    EXPECT_TRUE(kesp::file_exists("M:\\12.MSG"));
    EXPECT_FALSE(kesp::file_exists("M:\\13.MSG"));
    EXPECT_TRUE(kesp::file_remove("m:/12.Msg"));
    EXPECT_FALSE(kesp_test::path_exists(dir.file("12.msg")));
    EXPECT_FALSE(kesp::file_remove("M:\\12.MSG"));
}

// What other accounts may leave under a name Kesp opens. Each open must come back at
// once (a FIFO would block a plain open for ever), follow a link only when reading a
// file that may be linked, never write through a second hard link, and say why.
TEST_F(Files, HostileEntriesUnderEveryOpenMode) {
    TempDir outside;
    const std::string decoy = outside.file("decoy");
    kesp_test::write_file(decoy, "outside file");
    const std::string hostile = dir.file("X.DAT");
    enum Kind { LINK, DANGLING, HARD_LINK, FIFO, SOCKET, FOLDER, DEVICE };
    auto make = [&](Kind kind) {
        switch (kind) {
        case LINK: return ::symlink(decoy.c_str(), hostile.c_str()) == 0;
        case DANGLING: return ::symlink(outside.file("created").c_str(), hostile.c_str()) == 0;
        case HARD_LINK: return ::link(decoy.c_str(), hostile.c_str()) == 0;
        case FIFO: return ::mkfifo(hostile.c_str(), 0666) == 0;
        case SOCKET: {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, hostile.c_str(), sizeof address.sun_path - 1);
            bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return made;
        }
        case FOLDER: return ::mkdir(hostile.c_str(), 0777) == 0;
        case DEVICE: return ::symlink("/dev/zero", hostile.c_str()) == 0;
        }
        return false;
    };
    const kesp::OpenMode modes[] = {kesp::OPEN_READ, kesp::OPEN_READ_OWN, kesp::OPEN_READ_WRITE,
                                    kesp::OPEN_CREATE, kesp::OPEN_CREATE_NEW, kesp::OPEN_APPEND};
    // Per mode in the order above: o opens, L refused as a link, H refused for its hard
    // links, N not a regular file, E the system's own error (ENOENT, EEXIST).
    struct Case {
        Kind kind;
        const char* outcomes;
        const char* reason;  // the end of open_failure_text() for the refusals
    } cases[] = {
        {LINK, "oLLLLL", ": a symbolic link, not followed"},
        {DANGLING, "ELLLLL", ": a symbolic link, not followed"},
        {HARD_LINK, "ooHHEH", ": has more than one hard link"},
        {FIFO, "NNNNNN", ": not a regular file (FIFO)"},
        {SOCKET, "NNNNNN", ": not a regular file (socket)"},
        {FOLDER, "NNNNNN", ": not a regular file (folder)"},
        {DEVICE, "NLLLLL", ": not a regular file (device)"},
    };
    for (const Case& c : cases) {
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            SCOPED_TRACE("kind " + std::to_string(c.kind) + ", mode " + std::to_string(m));
            std::filesystem::remove_all(hostile);
            ASSERT_TRUE(make(c.kind));
            HostFile file;
            const bool opened = kesp::file_open(file, "M:\\X.DAT", modes[m], kesp::SHARE_DENY_ALL);
            const char want = c.outcomes[m];
            EXPECT_EQ(opened, want == 'o');
            EXPECT_EQ(file.is_open(), want == 'o');
            if (!opened) {
                const kesp::OpenFailure kind = kesp::last_open_failure();
                const std::string text = kesp::open_failure_text();
                switch (want) {
                case 'L': EXPECT_EQ(kind, kesp::OPEN_FAILED_SYMLINK); break;
                case 'H': EXPECT_EQ(kind, kesp::OPEN_FAILED_HARD_LINKS); break;
                case 'N': EXPECT_EQ(kind, kesp::OPEN_FAILED_NOT_REGULAR); break;
                default: EXPECT_EQ(kind, kesp::OPEN_FAILED_SYSTEM); break;
                }
                std::string reason = c.reason;
                if (want == 'E') reason = c.kind == DANGLING ? ": No such file or directory" : ": File exists";
                if (want == 'L') reason = ": a symbolic link, not followed";
                EXPECT_EQ(text, hostile + reason);
            }
            kesp::file_close(file);
            EXPECT_EQ(kesp_test::read_file(decoy), "outside file");
            EXPECT_FALSE(kesp_test::path_exists(outside.file("created")));
        }
    }
    // The read-only attribute is never set on what a link points to.
    std::filesystem::remove_all(hostile);
    ASSERT_TRUE(make(LINK));
    ASSERT_EQ(::chmod(decoy.c_str(), 0644), 0);
    EXPECT_FALSE(kesp::set_read_only("M:\\X.DAT", true));
    struct stat st;
    ASSERT_EQ(::stat(decoy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // A name that exists, even as a dangling link, exists; removing it removes the link.
    std::filesystem::remove_all(hostile);
    ASSERT_TRUE(make(DANGLING));
    EXPECT_TRUE(kesp::file_exists("M:\\X.DAT"));
    std::filesystem::remove(hostile);
    ASSERT_TRUE(make(LINK));
    EXPECT_TRUE(kesp::file_remove("M:\\X.DAT"));
    EXPECT_FALSE(kesp_test::path_exists(hostile));
    EXPECT_EQ(kesp_test::read_file(decoy), "outside file");
}

// Which open failures are a lock held by another program: read_msg tells that one
// (the share violation of DOS) from every other reason.
TEST_F(Files, LockIsToldFromOtherFailures) {
    int fd = ::open(dir.file("12.msg").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    HostFile file;
    EXPECT_FALSE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));
    EXPECT_EQ(kesp::last_open_failure(), kesp::OPEN_FAILED_LOCKED);
    EXPECT_EQ(kesp::open_failure_text(), dir.file("12.msg") + ": locked by another program");
    ::close(fd);
    EXPECT_FALSE(kesp::file_open(file, "M:\\NONE\\12.MSG", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));
    EXPECT_EQ(kesp::last_open_failure(), kesp::OPEN_FAILED_SYSTEM);
    EXPECT_EQ(kesp::open_failure_text(), dir.file("NONE/12.MSG") + ": No such file or directory");
}

} // namespace

namespace {

// A reservation that keeps the size fails as the write after it would, beyond the
// file-size limit the run started with (read once for the run: a reservation is made
// for every message rewritten); the next run reads it afresh.
TEST_F(Files, ReservationsKeepToTheLimitTheRunStartedWith) {
    HostFile file;
    ASSERT_TRUE(kesp::file_open(file, "M:\\12.MSG", kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_NONE));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 8192;
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    errno = 0;
    const bool within = kesp::file_reserve_keep_size(file, 8192, 10);
    const bool beyond = kesp::file_reserve_keep_size(file, 8193, 10);
    const int beyond_error = errno;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    const bool beyond_still = kesp::file_reserve_keep_size(file, 8193, 10);
    kesp::reset_files_state();
    const bool beyond_next_run = kesp::file_reserve_keep_size(file, 8193, 10);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_TRUE(within);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(beyond_error, EFBIG);
    EXPECT_FALSE(beyond_still);
    EXPECT_TRUE(beyond_next_run);
    EXPECT_EQ(std::filesystem::file_size(dir.file("12.msg")), 10u);
    kesp::file_close(file);
}

} // namespace

namespace {

// Pieces written with one call land one after the other from the offset; a write the
// file-size limit stops part way fails.
TEST_F(Files, PiecesAreWrittenOneAfterTheOther) {
    HostFile file;
    ASSERT_TRUE(kesp::file_open(file, "M:\\PIECES.IDX", kesp::OPEN_CREATE, kesp::SHARE_DENY_NONE));
    std::vector<std::string> parts;
    for (int i = 0; i < 70; ++i) parts.push_back(std::string(100, static_cast<char>('0' + i)));   // more than one call takes
    std::vector<const void*> pieces;
    for (const std::string& part : parts) pieces.push_back(part.data());
    ASSERT_TRUE(kesp::file_write_pieces_at(file, pieces.data(), static_cast<int>(pieces.size()), 100, 50));
    std::string expected(50, '\0');
    for (const std::string& part : parts) expected += part;
    EXPECT_EQ(kesp_test::read_file(dir.file("PIECES.IDX")), expected);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 20000;
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = kesp::file_write_pieces_at(file, pieces.data(), static_cast<int>(pieces.size()), 100, 15000);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    EXPECT_FALSE(written);
    const std::string after = kesp_test::read_file(dir.file("PIECES.IDX"));
    EXPECT_EQ(after.size(), 20000u);
    EXPECT_EQ(after.substr(15000, 100), parts[0]);
    EXPECT_EQ(after.substr(19900, 100), parts[49]);
    kesp::file_close(file);
}

} // namespace
