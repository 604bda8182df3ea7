// Whole runs of the kesp program under faults: a message held by another program, an
// index folder that cannot be written, damaged index files, a netmail folder that goes
// away during the pass, SIGTERM in the middle of a pass. In every case the run ends
// with a clear message (or completes), no message is left half-written, and a later
// run without the fault completes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/files.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

// A message from 2:280/2 to 2:280/3 that needs no action.
std::string plain_message(unsigned number, std::size_t text_size = 0) {
    StoredMsg msg;
    msg.from_user = "Ann Second";
    msg.to_user = "Tom Third";
    msg.subject = "Message " + std::to_string(number);
    msg.orig_node = 2;
    msg.dest_node = 3;
    msg.text = kludge("MSGID: 2:280/2 " + std::to_string(1000 + number)) + "Hello number " +
               std::to_string(number) + "\r";
    while (msg.text.size() < text_size) msg.text += "Line of text to make the message longer.\r";
    return message_bytes(msg);
}

bool has_our_via(const std::string& bytes) {
    return bytes.find("\r\x01Via Kesp+ 2:280/1, ") != std::string::npos;
}

std::int64_t mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

void write_messages(World& world, unsigned count, std::size_t text_size = 0) {
    for (unsigned n = 1; n <= count; ++n)
        write_file(world.netmail_file(std::to_string(n) + ".msg"), plain_message(n, text_size));
}

// The kesp program started in the background on a world, for faults in mid-run.
struct Child {
    pid_t pid = -1;
    int status = 0;

    Child(World& world, const std::vector<std::string>& extra_env = {}) {
        world.write_files();
        std::vector<std::string> env = {"KESP_DRIVE_C=" + world.root.path, "KESP=C:\\",
                                        "KESP_CLOCK=" + std::to_string(world.clock)};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        const std::string program = kesp_binary();
        pid = ::fork();
        if (pid == 0) {
            int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            if (::chdir(world.root.path.c_str()) != 0) _exit(127);
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
    }
    bool running() {
        if (pid < 0) return false;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) pid = -1;
        return pid > 0;
    }
    void wait() {
        if (pid > 0) ::waitpid(pid, &status, 0);
        pid = -1;
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

// Waits (up to ten seconds) until `path` no longer holds `bytes`; false when the
// child ended first or the time ran out.
bool wait_for_change(Child& child, const std::string& path, const std::string& bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (read_file(path) != bytes) return true;
        if (!child.running()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST(Faults, MessageLockedByAnotherProgramEndsTheRunThere) {
    World world;
    write_messages(world, 5);
    // A marker from an earlier pass, older than every message.
    const std::string marker = world.netmail_file("kesp.mrk");
    write_file(marker, "");
    set_mtime(marker, 1000000);
    const auto before = messages_in(world.netmail());

    kesp::HostFile lock;
    ASSERT_TRUE(kesp::file_open_host(lock, world.netmail_file("3.msg"), kesp::OPEN_READ_WRITE,
                                     kesp::SHARE_DENY_ALL));
    const RunResult locked = world.run();
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_NE(locked.err.find("Error: read_msg: can't open: 3.msg, share violation ?"),
              std::string::npos) << locked.err;
    const auto after = messages_in(world.netmail());
    EXPECT_TRUE(has_our_via(after.at("1.msg")));
    EXPECT_TRUE(has_our_via(after.at("2.msg")));
    for (const char* name : {"3.msg", "4.msg", "5.msg"}) EXPECT_EQ(after.at(name), before.at(name)) << name;
    EXPECT_EQ(mtime(marker), 1000000);
    const std::vector<std::string> lines = world.log_lines();
    EXPECT_EQ(lines.back(), "! read_msg: can't open: 3.msg, share violation ?");

    kesp::file_close(lock);
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    const auto done = messages_in(world.netmail());
    EXPECT_EQ(done.at("1.msg"), after.at("1.msg"));   // passed over: it carries our Via line
    EXPECT_EQ(done.at("2.msg"), after.at("2.msg"));
    for (const char* name : {"3.msg", "4.msg", "5.msg"}) EXPECT_TRUE(has_our_via(done.at(name))) << name;
    EXPECT_GT(mtime(marker), 1000000);
}

TEST(Faults, IndexFolderThatIsAFileEndsTheRunBeforeAnyMessage) {
    World world;
    write_messages(world, 2);
    const auto before = messages_in(world.netmail());
    fs::remove_all(world.path("INDEX"));
    write_file(world.path("INDEX"), "a file where the index folder should be");

    const RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Error: Can't create: KESP_NL.AGE"), std::string::npos) << run.err;
    EXPECT_NE(world.log().find("! "), std::string::npos);
    EXPECT_EQ(messages_in(world.netmail()), before);

    fs::remove(world.path("INDEX"));
    make_dirs(world.path("INDEX"));
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    for (const auto& [name, bytes] : messages_in(world.netmail())) EXPECT_TRUE(has_our_via(bytes)) << name;
}

TEST(Faults, ReadOnlyIndexFolderKeepsItsAttribute) {
    World world;
    write_messages(world, 1);
    const std::string index = world.path("INDEX");
    ASSERT_EQ(::chmod(index.c_str(), 0555), 0);
    const RunResult run = world.run();
    struct stat st {};
    ASSERT_EQ(::stat(index.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);   // the program never changes the folder's mode
    if (::geteuid() == 0) {
        // Root writes into a read-only folder anyway: the run completes.
        EXPECT_EQ(run.exit_code, 0) << run.err;
    } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("Error: Can't create: KESP_NL.AGE"), std::string::npos) << run.err;
    }
    ::chmod(index.c_str(), 0755);
}

// A full disk, as a file-size limit: writes beyond 4 KiB fail (with SIGXFSZ ignored,
// as a disk-full write fails).
TEST(Faults, IndexThatCannotBeWrittenWhole) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "needs /bin/bash";
    World world;
    world.nodelist = default_nodelist();
    for (unsigned net = 300; net < 340; ++net) {
        world.nodelist += "Host," + std::to_string(net) + ",Net,Town,Host_Sysop,-Unpublished-,300,XA\r\n";
        for (unsigned node = 1; node <= 50; ++node)
            world.nodelist += "," + std::to_string(node) + ",Node,Town,Some_Sysop,-Unpublished-,300,XA\r\n";
    }
    write_messages(world, 2);
    const auto before = messages_in(world.netmail());
    world.write_files();
    const RunResult full = run_program(
        "/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\"", kesp_binary()}, world.root.path,
        {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"}});
    EXPECT_EQ(full.exit_code, 1) << full.err;
    EXPECT_NE(full.err.find("Error: "), std::string::npos) << full.err;
    EXPECT_EQ(messages_in(world.netmail()), before);

    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_NE(world.log().find("Starting Nodelist Compilation"), std::string::npos);
    for (const auto& [name, bytes] : messages_in(world.netmail())) EXPECT_TRUE(has_our_via(bytes)) << name;
}

TEST(Faults, DamagedIndexFilesEndTheRunAndTheNextRunRebuilds) {
    struct Case {
        const char* name;
        const char* file;
        bool remove;
        std::size_t keep;     // bytes kept of the file (when not removed)
        bool scramble;        // the bytes after the first 16 turned to garbage
        const char* error;    // the error box of the run on the damaged files, or none
    };
    const Case cases[] = {
        {"node index truncated", "KESP_NL.IDX", false, 100, false,
         "Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"},
        {"node index empty", "KESP_NL.IDX", false, 0, false,
         "Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"},
        {"node index scrambled", "KESP_NL.IDX", false, std::string::npos, true,
         "Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"},
        {"zone file removed", "KESP_ZN.IDX", true, 0, false,
         "Error: find_node: can't open: C:\\INDEX\\KESP_ZN.IDX (<C>/INDEX/KESP_ZN.IDX: No such file or directory)"},
        // The zone bitmap never decides a lookup: a short one does no harm.
        {"zone file short", "KESP_ZN.IDX", false, 5, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        write_messages(world, 1);
        ASSERT_EQ(world.run().exit_code, 0);
        const std::string path = world.path(std::string("INDEX/") + c.file);
        const std::int64_t when = mtime(path);
        if (c.remove) {
            fs::remove(path);
        } else {
            std::string bytes = read_file(path);
            if (c.keep < bytes.size()) bytes.resize(c.keep);
            if (c.scramble)
                for (std::size_t i = 16; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
            write_file(path, bytes);
            set_mtime(path, when);
        }
        // New mail: the run on the damaged files ends before it touches the message,
        // and the next run compiles the lists again and completes.
        write_file(world.netmail_file("2.msg"), plain_message(2));
        const RunResult damaged = world.run();
        if (c.error) {
            EXPECT_EQ(damaged.exit_code, 1);
            std::string expected = c.error;
            if (std::size_t at = expected.find("<C>"); at != std::string::npos)
                expected.replace(at, 3, world.root.path);
            EXPECT_EQ(damaged.err, expected + "\n");
            EXPECT_EQ(read_file(world.netmail_file("2.msg")), plain_message(2));
            EXPECT_FALSE(fs::exists(world.path("INDEX/KESP_NL.AGE")));
        } else {
            EXPECT_EQ(damaged.exit_code, 0) << damaged.err;
        }
        const RunResult next = world.run();
        EXPECT_EQ(next.exit_code, 0) << next.err << world.log();
        EXPECT_TRUE(has_our_via(read_file(world.netmail_file("2.msg")))) << world.log();
    }
}

TEST(Faults, NetmailFolderThatGoesAwayDuringThePass) {
    World world;
    write_messages(world, 400);
    const std::string first = world.netmail_file("1.msg");
    const std::string original = read_file(first);
    Child child(world);
    ASSERT_TRUE(wait_for_change(child, first, original)) << "the pass ended before the fault";
    ::kill(child.pid, SIGSTOP);
    fs::rename(world.netmail(), world.path("NETMAIL.GONE"));
    ::kill(child.pid, SIGCONT);
    child.wait();
    ASSERT_TRUE(WIFEXITED(child.status)) << "ended by signal " << WTERMSIG(child.status);
    EXPECT_EQ(WEXITSTATUS(child.status), 1);
    // The pass works in the folder it opened, wherever that has gone: the messages it
    // holds are finished there, and the marker, which has no folder left at the path,
    // cannot be renewed. A message whose new files (named by path) cannot be made is
    // left as it was.
    const std::string log = world.log();
    EXPECT_TRUE(log.find("process_net: can't renew marker: ") != std::string::npos ||
                log.find("can't create") != std::string::npos || log.find("read_msg: can't open: ") != std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(world.netmail()));   // nothing created in its place

    fs::rename(world.path("NETMAIL.GONE"), world.netmail());
    for (const auto& [name, bytes] : messages_in(world.netmail()))
        EXPECT_TRUE(bytes == plain_message(std::stoul(name)) || (whole_message(bytes) && has_our_via(bytes))) << name;
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    for (const auto& [name, bytes] : messages_in(world.netmail())) EXPECT_TRUE(has_our_via(bytes)) << name;
}

TEST(Faults, SigtermDuringThePassLeavesNoMessageHalfWritten) {
    // The run is held still at one file operation after another (the test build's stop
    // point), SIGTERM is sent and the run let go on. Once the pass is under way the
    // signal waits until the message in hand is finished, then the run ends with exit
    // code 1 and the marker stays as it was, so that the next run takes the rest.
    constexpr unsigned MESSAGES = 6;
    constexpr std::size_t TEXT_SIZE = 40000;
    unsigned in_pass = 0;
    for (int at = 1; at < 400; ++at) {
        SCOPED_TRACE("SIGTERM at file operation " + std::to_string(at));
        World world;
        world.program = kesp_faults_binary();
        world.env["KESP_FAULT"] = "stop@" + std::to_string(at);
        write_messages(world, MESSAGES, TEXT_SIZE);
        const int pid = world.start();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        if (!WIFSTOPPED(status)) break;   // the run has fewer file operations than that
        // The next marker is made just before the scan and renamed when the pass is done.
        const bool passing = fs::exists(world.netmail_file("kesp.mrk.new"));
        ::kill(pid, SIGTERM);
        ::kill(pid, SIGCONT);
        const int code = world.finish(pid);
        if (!passing) continue;   // before the pass the signal ends the run at once
        ++in_pass;
        EXPECT_EQ(code, 1);
        unsigned untouched_count = 0;
        for (const auto& [name, bytes] : messages_in(world.netmail())) {
            const bool untouched = bytes == plain_message(std::stoul(name), TEXT_SIZE);
            const bool whole = whole_message(bytes) && has_our_via(bytes) &&
                               bytes.find("Line of text to make the message longer.\r\x01Via Kesp+") !=
                                   std::string::npos;
            EXPECT_TRUE(untouched || whole) << name << " is half-written";
            untouched_count += untouched;
        }
        // The marker is renewed only by a pass that went through (the signal may come
        // while the renewal itself is in hand).
        if (untouched_count != 0) {
            EXPECT_FALSE(fs::exists(world.netmail_file("kesp.mrk")));
        }
        world.program.clear();
        world.env.erase("KESP_FAULT");
        const RunResult next = world.run();
        EXPECT_EQ(next.exit_code, 0) << next.err;
        for (const auto& [name, bytes] : messages_in(world.netmail())) EXPECT_TRUE(has_our_via(bytes)) << name;
    }
    EXPECT_GT(in_pass, MESSAGES) << "no stop point fell inside the pass";
}

} // namespace
