// The FrontDoor (fd.sys) and RemoteAccess (CONFIG.RA) imports, from files built byte
// by byte.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "config/fdcfg.hpp"
#include "config/kespcfg.hpp"
#include "config/settings.hpp"
#include "config_test_util.hpp"
#include "host/paths.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp;
using namespace kesp_test;

namespace {

// Sets (or, with nullopt, removes) an environment variable for the test's lifetime.
struct EnvVar {
    // These two members are what the destructor works from: an empty `old` means the variable was
    // not set before, so it is removed again and not set to an empty string.
    std::string name;
    std::optional<std::string> old;
    EnvVar(const std::string& n, const std::optional<std::string>& value) : name(n) {
        // The old value is copied into a string at once, since the pointer from getenv may no
        // longer hold it after the setenv or unsetenv below.
        if (const char* v = std::getenv(n.c_str())) old = v;
        if (value)
            ::setenv(n.c_str(), value->c_str(), 1);
        else
            ::unsetenv(n.c_str());
    }
    ~EnvVar() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// What may stand at a file's name instead of a plain file.
enum Standing { A_FIFO, A_SOCKET, A_FOLDER, A_DEVICE, A_DANGLING_LINK };

// Puts `what` at `path`; the reason an open for reading gives for it.
std::string put_in_place(Standing what, const std::string& path) {
    switch (what) {
    case A_FIFO:
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return "not a regular file (FIFO)";
    case A_SOCKET: {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The struct starts zeroed and at most size - 1 bytes are copied, so sun_path stays
        // NUL-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        // bind creates the name in the file system, and the name stays when the descriptor is
        // closed, so a socket nobody listens on is left at `path`.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        return "not a regular file (socket)";
    }
    case A_FOLDER:
        std::filesystem::create_directory(path);
        return "not a regular file (folder)";
    case A_DEVICE:
        std::filesystem::create_symlink("/dev/null", path);
        return "not a regular file (device)";
    // The link's target is never created. The name exists, but an open follows it and fails with
    // the same reason as for a missing file.
    case A_DANGLING_LINK:
        std::filesystem::create_symlink(path + ".gone", path);
        return "No such file or directory";
    }
    return "";
}

// Shared by the fd.sys and CONFIG.RA tests; `name` only labels a failure.
const struct {
    const char* name;
    Standing what;
} NOT_PLAIN[] = {
    {"FIFO", A_FIFO}, {"socket", A_SOCKET}, {"folder", A_FOLDER}, {"device", A_DEVICE},
    {"dangling link", A_DANGLING_LINK},
};

// `old` is initialised before the constructor body changes the folder. Declare it after the
// TempDir it enters, so that the process has left that folder before the TempDir is destroyed.
struct CurrentDir {
    std::filesystem::path old = std::filesystem::current_path();
    explicit CurrentDir(const std::string& dir) { std::filesystem::current_path(dir); }
    ~CurrentDir() { std::filesystem::current_path(old); }
};

// An fd.sys block: the netmail folder, akas by slot, users by slot, zone matches by slot.
struct FdSys {
    // Zero-filled to full size, so slots that are not set read as zeros and short strings end in a
    // NUL. The setters overwrite in place and must keep the length, because a block of another
    // size is another test case.
    std::string bytes = std::string(FD_SYS_SIZE, '\0');
    explicit FdSys(const std::string& netmail) { bytes.replace(9477, netmail.size(), netmail); }
    FdSys& aka(std::size_t slot, NetAddress a) {
        // Four 16-bit fields make a slot of 8 bytes: slot 2 starts at 9976 + 16 = 9992.
        std::size_t at = 9976 + slot * 8;
        put_u16(bytes, at, a.zone);
        put_u16(bytes, at + 2, a.net);
        put_u16(bytes, at + 4, a.node);
        put_u16(bytes, at + 6, a.point);
        return *this;
    }
    FdSys& user(std::size_t slot, const std::string& name) {
        // Slots are 45 bytes, so slot 9 covers 10474 to 10518. The length is not checked here: a
        // longer name would run into the next slot.
        bytes.replace(10069 + slot * 45, name.size(), name);
        return *this;
    }
    FdSys& match(std::size_t slot, std::uint16_t zone, std::uint16_t net, std::uint16_t aka) {
        // Three 16-bit fields make a slot of 6 bytes: slot 19 starts at 10527 + 114 = 10641.
        std::size_t at = 10527 + slot * 6;
        put_u16(bytes, at, zone);
        put_u16(bytes, at + 2, net);
        put_u16(bytes, at + 4, aka);
        return *this;
    }
};

class FdcfgTest : public testing::Test {
protected:
    TempDir dir;
    // PATH is removed for each test, so an fd.sys on the machine's own PATH cannot be picked up.
    // Tests that need PATH put their own EnvVar inside this one, and it is undone first.
    EnvVar path{"PATH", std::nullopt};
    void SetUp() override { fresh_settings(); }
    // Returns only what fdcfg wrote to standard error; what it imported is read from the global
    // settings.
    std::string run_fdcfg() {
        testing::internal::CaptureStderr();
        fdcfg();
        return testing::internal::GetCapturedStderr();
    }
};

// Slot 1 is left zero and must yield no aka, so slots 0 and 2 become the first two akas and the
// later node statement adds the third.
TEST_F(FdcfgTest, AkasInSlotOrderBeforeNodeStatements) {
    write_file(dir.file("fd.sys"),
               FdSys("C:\\FD\\MAIL\\").aka(0, {2, 250, 100, 0}).aka(2, {2, 250, 100, 1}).bytes);
    EnvVar fd("FD", dir.path + "\\");
    EXPECT_EQ(run_fdcfg(), "");
    EXPECT_EQ(settings.frontdoor_config, 1);
    // The trailing backslash stored in the block is dropped.
    EXPECT_EQ(settings.netmail_path, "C:\\FD\\MAIL");
    EXPECT_TRUE(settings.zone_match.empty());
    EXPECT_TRUE(settings.users.empty());
    EXPECT_FALSE(settings.sysop_name);

    Captured io;
    // The import comes first, so netpath is answered with a message and changes nothing. The name
    // statement does take effect, as no user was imported, and its underscore becomes a space.
    EXPECT_EQ(parse_text("node 1:2/3\nnetpath c:\\other\nname Joe_Sysop\n", &io), 0);
    EXPECT_EQ(io.err, "Using FrontDoor netmail path\n");
    EXPECT_EQ(settings.akas, (AkaList{{2, 250, 100, 0}, {2, 250, 100, 1}, {1, 2, 3, 0}}));
    EXPECT_EQ(settings.netmail_path, "C:\\FD\\MAIL");
    EXPECT_EQ(settings.sysop_name, "Joe Sysop");
}

TEST_F(FdcfgTest, UsersAndZoneMatchTable) {
    std::string long_name(45, 'L');  // fills its slot, no NUL
    write_file(dir.file("FD.SYS"), FdSys("C:\\FD\\MAIL")
                                       .aka(0, {3, 1, 1, 0})
                                       .user(1, "Joe Sysop")
                                       .user(3, "Jane Doe")
                                       .user(9, long_name)
                                       .match(4, 2, 0, 1)
                                       .match(19, 1, 234, 0)
                                       .bytes);
    EnvVar fd("FD", dir.path);
    EXPECT_EQ(run_fdcfg(), "");
    EXPECT_EQ(settings.frontdoor_config, 2);
    // Empty slots are skipped and order is kept. The name without a NUL must stop at its slot's
    // end, and the first user found, from slot 1, becomes the SysOp.
    EXPECT_EQ(settings.users, (std::vector<std::string>{"Joe Sysop", "Jane Doe", long_name}));
    EXPECT_EQ(settings.sysop_name, "Joe Sysop");
    ASSERT_EQ(settings.zone_match.size(), 2u);
    EXPECT_EQ(settings.zone_match[0].zone, 2);
    EXPECT_EQ(settings.zone_match[0].aka_index, 1);
    EXPECT_EQ(settings.zone_match[1].net, 234);

    Captured io;
    EXPECT_EQ(parse_text("name Other\nmatch 4 0\n", &io), 0);
    EXPECT_EQ(io.err, "Using FrontDoor SysOp name\nUse FrontDoor 2+ zone matching table\n");
    EXPECT_EQ(settings.sysop_name, "Joe Sysop");
    // Unlike the name, the match statement is still added to the two imported entries, in spite of
    // the message.
    EXPECT_EQ(settings.zone_match.size(), 3u);
}

TEST_F(FdcfgTest, FoundInCurrentDirectoryThenPath) {
    EnvVar fd("FD", std::nullopt);
    TempDir other;
    write_file(dir.file("fd.sys"), FdSys("HERE").aka(0, {1, 1, 1, 0}).bytes);
    write_file(other.file("fd.sys"), FdSys("ON_PATH").aka(0, {1, 1, 1, 0}).bytes);
    {
        // Both folders hold an fd.sys, and the current one must win. The block ends the change of
        // folder and PATH before the second half.
        CurrentDir cd(dir.path);
        EnvVar on_path("PATH", other.path);
        run_fdcfg();
        EXPECT_EQ(settings.netmail_path, "HERE");
    }
    fresh_settings();
    TempDir empty;
    // The current folder is empty here, so only PATH can lead to the file, and its first entry,
    // which does not exist, must not stop the search.
    CurrentDir cd(empty.path);
    EnvVar on_path("PATH", "/nonexistent:" + other.path);
    run_fdcfg();
    EXPECT_EQ(settings.netmail_path, "ON_PATH");
}

TEST_F(FdcfgTest, NoFdSysLeavesNothing) {
    EnvVar fd("FD", dir.path);
    EXPECT_EQ(run_fdcfg(), "");
    EXPECT_EQ(settings.frontdoor_config, 0);
    EXPECT_FALSE(settings.netmail_path);
}

TEST_F(FdcfgTest, ShortFileIsAReadError) {
    std::string bytes = FdSys("C:\\FD\\MAIL").aka(0, {1, 1, 1, 0}).bytes;
    // One byte short is enough to reject the whole block: nothing is imported, though the netmail
    // folder and the aka lie well before the end.
    bytes.pop_back();
    write_file(dir.file("fd.sys"), bytes);
    EnvVar fd("FD", dir.path);
    EXPECT_EQ(run_fdcfg(), "Error: Read error on " + upper_case(dir.path) + "\\FD.SYS\n");
    EXPECT_EQ(settings.frontdoor_config, 0);
    EXPECT_FALSE(settings.netmail_path);
    EXPECT_TRUE(settings.akas.empty());
}

// A name that is there but is no file to read is said, with its reason, whether FD
// names its folder or it was found in the current folder; the run goes on without
// FrontDoor data.
TEST_F(FdcfgTest, NameThatIsNoPlainFileCannotBeOpened) {
    for (bool by_fd : {true, false}) {
        for (const auto& c : NOT_PLAIN) {
            SCOPED_TRACE(std::string(c.name) + (by_fd ? " named by FD" : " in the current folder"));
            fresh_settings();
            TempDir node;
            const std::string reason = put_in_place(c.what, node.file("fd.sys"));
            // Only one way leads to the name in each round: either FD names its folder and the
            // current folder is the empty `dir`, or FD is removed and the current folder holds it.
            EnvVar fd("FD", by_fd ? std::optional<std::string>(node.path) : std::nullopt);
            CurrentDir cd(by_fd ? dir.path : node.path);
            EXPECT_EQ(run_fdcfg(), "Error: Can't open: " + upper_case(node.path + "\\fd.sys") + " (" +
                                       node.file("fd.sys") + ": " + reason + ")\n");
            EXPECT_EQ(settings.frontdoor_config, 0);
            EXPECT_FALSE(settings.netmail_path);
        }
    }
}

class RaConfigTest : public testing::Test {
protected:
    TempDir dir;
    void SetUp() override { fresh_settings(); }
    std::string run_ra() {
        testing::internal::CaptureStderr();
        read_ra_config();
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(RaConfigTest, UsersFileFolderAtOffset995) {
    std::string folder = "c:\\ra\\msgbase\\";
    std::string bytes(995, 'x');
    // The folder has 14 characters, so this byte is 0x8E, and its low 7 bits give 14 again. The
    // text after the folder must not be taken into the path.
    bytes += static_cast<char>(0x80 | folder.size());  // only the low 7 bits count
    bytes += folder + "trailing bytes";
    write_file(dir.file("config.ra"), bytes);
    settings.ra_path = dir.path;
    EXPECT_EQ(run_ra(), "");
    EXPECT_EQ(settings.users_bbs_path, "C:\\RA\\MSGBASE\\USERS.BBS");
    EXPECT_EQ(settings.ra_path, dir.path);
}

TEST_F(RaConfigTest, MissingOrShortFileIsUnavailable) {
    // An empty string stands for no file at all; 995 bytes end just before the length byte; the
    // last one announces 5 characters and holds 2. "ab" is a literal of its own because \x would
    // take those letters as hex digits.
    for (const std::string& content : {std::string(), std::string(995, 'x'),
                                       std::string(995, 'x') + "\x05" + "ab"}) {
        fresh_settings();
        std::filesystem::remove(dir.file("CONFIG.RA"));
        if (!content.empty()) write_file(dir.file("CONFIG.RA"), content);
        // Set again in each round, because a failed read clears it.
        settings.ra_path = dir.path;
        EXPECT_EQ(run_ra(), "Error: RA configuration file " + dir.path + "\\CONFIG.RA unavailable\n");
        EXPECT_FALSE(settings.ra_path);
        EXPECT_FALSE(settings.users_bbs_path);
    }
}

// A dangling link is reported with its reason, while the test above expects none for a name that
// is not there, so the two cases have to be told apart.
TEST_F(RaConfigTest, NameThatIsNoPlainFileIsUnavailableWithItsReason) {
    for (const auto& c : NOT_PLAIN) {
        SCOPED_TRACE(c.name);
        fresh_settings();
        TempDir ra;
        const std::string reason = put_in_place(c.what, ra.file("CONFIG.RA"));
        settings.ra_path = ra.path;
        EXPECT_EQ(run_ra(), "Error: RA configuration file " + ra.path + "\\CONFIG.RA unavailable (" +
                                ra.file("CONFIG.RA") + ": " + reason + ")\n");
        EXPECT_FALSE(settings.ra_path);
        EXPECT_FALSE(settings.users_bbs_path);
    }
}

TEST_F(RaConfigTest, NothingWithoutRaPath) {
    EXPECT_EQ(run_ra(), "");
    EXPECT_FALSE(settings.users_bbs_path);
}

} // namespace

// An fd.sys or CONFIG.RA the run goes on without is a configuration error like any
// other: kesp logs it right after the run's header, before the lists are looked at.
TEST(ImportErrors, AreLoggedAndTheRunGoesOn) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string line;   // the log line
    };
    const Case cases[] = {
        {"a short fd.sys", {{"FD", "C:\\FD"}}, "! Read error on C:\\FD\\FD.SYS"},
        {"a CONFIG.RA that is not there", {{"RA", "C:\\RA"}}, "! RA configuration file C:\\RA\\CONFIG.RA unavailable"},
        {"a folder for fd.sys", {{"FD", "C:\\FOLDER"}}, "! Can't open: C:\\FOLDER\\FD.SYS ("},
    };
    // Every round builds all three folders, and the case's environment decides which fault the run
    // meets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        make_dirs(world.path("FD"));
        write_file(world.path("FD/fd.sys"), "too short");
        make_dirs(world.path("RA"));
        make_dirs(world.path("FOLDER/fd.sys"));
        world.env = c.env;
        RunResult run = world.run();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::vector<std::string> lines = world.log_lines();
        ASSERT_FALSE(lines.empty()) << world.log();
        // rfind from position 0 tests for a prefix. The folder case's line stops at the
        // parenthesis, as the reason after it is not compared.
        EXPECT_EQ(lines.front().rfind(c.line, 0), 0u) << world.log();
    }
}
