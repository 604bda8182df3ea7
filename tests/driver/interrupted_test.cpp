// Whole runs under injected faults: the test build of kesp (kesp_faults) kills itself,
// stops, or finds the disk full at a chosen file operation of the host layer
// (KESP_FAULT). The property held at every such point: afterwards every message is its
// original or its fully handled form, every warning and bad-mail copy on disk is
// complete, no file is empty, the log names no action that is not on disk, and one
// following complete run finishes the work with each warning present exactly once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

// A message from 2:280/2 through this system (2:280/1).
StoredMsg from_two(unsigned number, std::uint16_t dest_node, std::uint16_t attribute,
                   const std::string& tail = "") {
    StoredMsg msg;
    msg.from_user = "Ann Second";
    msg.to_user = "Tom Third";
    msg.subject = "Message " + std::to_string(number);
    msg.orig_node = 2;
    msg.dest_node = dest_node;
    msg.attribute = attribute;
    msg.text = kludge("MSGID: 2:280/2 " + std::to_string(10000000 + number)) + "Hello number " +
               std::to_string(number) + "\r" + tail;
    return msg;
}

// The node: a plain message whose rewrite is shorter than the file (many empty lines
// at its end), crash mail that is stripped and warned about, and mail to an unlisted
// node that is returned; both problem messages are copied to the bad-mail folder.
void set_up(World& world) {
    world.bad_mail = true;
    world.warning("routed_crash", {"Crash mail is not routed here."});
    world.warning("bad_destination", {"No such node: $DIAG"});
    ASSERT_EQ(world.run().exit_code, 0);   // the nodelist compiled before the faults
    write_message(world.netmail(), 1, from_two(1, 3, 0, std::string(300, '\r')));
    write_message(world.netmail(), 2, from_two(2, 3, 0x0002));
    write_message(world.netmail(), 3, from_two(3, 99, 0));
    world.clear_log();
}

// Every MSGID serial masked whole: runs after a kill issue other serials.
std::string masked(std::string bytes) {
    static const std::regex serial("(\x01MSGID: [^ \r]+ )[0-9a-f]{8}\r");
    return std::regex_replace(bytes, serial, "$1........\r");
}

// The message as the program leaves it: a run killed between the write and the cut
// leaves NULs after the message's own NUL, which every reader takes for its end.
std::string as_read(const std::string& bytes) {
    std::size_t nul = bytes.find('\0', 190);
    if (bytes.size() < 190 || nul == std::string::npos) return masked(bytes);
    if (bytes.find_first_not_of('\0', nul) != std::string::npos) return masked(bytes) + "<old tail>";
    return masked(bytes.substr(0, nul + 1));
}

bool is_temporary(const std::string& name) { return name.find(".kesp-") != std::string::npos; }

struct Folders {
    std::map<std::string, std::string> netmail, badmail;   // every file, by name
};

Folders folders_of(const World& world) {
    Folders f;
    for (const auto& item : fs::directory_iterator(world.netmail()))
        f.netmail[item.path().filename()] = read_file(item.path());
    for (const auto& item : fs::directory_iterator(world.badmail()))
        f.badmail[item.path().filename()] = read_file(item.path());
    return f;
}

std::vector<std::string> warnings_in(const Folders& f) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : f.netmail)
        if (name != "1.msg" && name != "2.msg" && name != "3.msg" && name.find(".msg") != std::string::npos &&
            !is_temporary(name))
            found.push_back(as_read(bytes));
    return found;
}

std::vector<std::string> copies_in(const Folders& f) {
    std::vector<std::string> found;
    for (const auto& [name, bytes] : f.badmail)
        if (!is_temporary(name)) found.push_back(bytes);
    return found;
}

struct Reference {
    std::map<std::string, std::string> originals;   // 1.msg .. 3.msg before any run
    std::map<std::string, std::string> handled;     // the same after a complete run
    std::string warning;
    std::vector<std::string> copies;
};

Reference reference() {
    World world;
    set_up(world);
    Reference ref;
    for (const char* name : {"1.msg", "2.msg", "3.msg"}) ref.originals[name] = read_file(world.netmail_file(name));
    EXPECT_EQ(world.run().exit_code, 0);
    Folders f = folders_of(world);
    for (const char* name : {"1.msg", "2.msg", "3.msg"}) ref.handled[name] = as_read(f.netmail.at(name));
    std::vector<std::string> warnings = warnings_in(f);
    EXPECT_EQ(warnings.size(), 1u);
    if (!warnings.empty()) ref.warning = warnings.front();
    ref.copies = copies_in(f);
    EXPECT_EQ(ref.copies.size(), 2u);
    return ref;
}

bool logged(const World& world, const std::string& text) {
    std::vector<std::string> lines = world.log_lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// What any moment of a run may leave: nothing empty or half-written, and nothing in
// the log that is not on disk.
void expect_consistent(const World& world, const Reference& ref, bool finished) {
    const Folders f = folders_of(world);
    for (const auto& [name, bytes] : f.netmail) {
        // The markers are empty by design; a temporary file is not mail yet.
        if (name == "kesp.mrk" || name == "kesp.mrk.new" || is_temporary(name)) continue;
        EXPECT_FALSE(bytes.empty()) << name << " is empty";
    }
    for (const auto& [name, bytes] : f.badmail) {
        if (is_temporary(name)) continue;
        EXPECT_FALSE(bytes.empty()) << "bad-mail " << name << " is empty";
    }
    for (const auto& [name, original] : ref.originals) {
        const std::string now = as_read(f.netmail.at(name));
        if (finished)
            EXPECT_EQ(escaped(now), escaped(ref.handled.at(name))) << name;
        else
            EXPECT_TRUE(f.netmail.at(name) == original || now == ref.handled.at(name))
                << name << " is neither its original nor its handled form: " << escaped(now);
    }
    const std::vector<std::string> warnings = warnings_in(f);
    for (const std::string& warning : warnings) EXPECT_EQ(escaped(warning), escaped(ref.warning));
    const std::vector<std::string> copies = copies_in(f);
    for (const std::string& copy : copies)
        EXPECT_TRUE(std::find(ref.copies.begin(), ref.copies.end(), copy) != ref.copies.end())
            << "bad-mail copy " << escaped(copy);
    if (finished) {
        EXPECT_EQ(warnings.size(), 1u) << "the warning must exist exactly once";
        for (const std::string& copy : ref.copies)
            EXPECT_TRUE(std::find(copies.begin(), copies.end(), copy) != copies.end()) << "a bad-mail copy is lost";
        for (const auto& [name, bytes] : f.netmail) EXPECT_FALSE(is_temporary(name)) << name;
        for (const auto& [name, bytes] : f.badmail) EXPECT_FALSE(is_temporary(name)) << name;
    } else {
        EXPECT_LE(warnings.size(), 1u);
        // The pending message has no warning, its handled form has it (or its
        // complete temporary file, which the next run numbers).
        if (logged(world, "! #2 - Warning to \"Ann Second\", routed crash mail")) {
            EXPECT_EQ(warnings.size(), 1u);
        }
        if (logged(world, "! #3 - Returned to \"Ann Second\" as undeliverable, unknown node")) {
            EXPECT_EQ(as_read(f.netmail.at("3.msg")), ref.handled.at("3.msg"));
        }
    }
}

// What a run under a fault left: its exit code and standard error, the netmail
// folder's host path, and whether kesp.mrk and kesp.mrk.new were there after it.
struct FaultRun {
    int exit_code = 0;
    std::string err;
    std::string netmail;
    bool marker = false;
    bool next_marker = false;
};

// Runs the fault build on a fresh node with `fault`, then checks what it left and what
// one complete run makes of it. False once the fault lies beyond the run's last file
// operation (the run completed without a word).
bool run_with_fault(const Reference& ref, const std::string& fault, FaultRun& result) {
    World world;
    set_up(world);
    world.program = kesp_faults_binary();
    world.env["KESP_FAULT"] = fault;
    RunResult faulty = world.run();
    result.exit_code = faulty.exit_code;
    result.err = faulty.err;
    result.netmail = world.netmail();
    result.marker = path_exists(world.netmail_file("kesp.mrk"));
    result.next_marker = path_exists(world.netmail_file("kesp.mrk.new"));
    expect_consistent(world, ref, false);
    world.program.clear();
    world.env.erase("KESP_FAULT");
    const bool completed = faulty.exit_code == 0 && faulty.err.empty();
    // A warning left under its temporary name after its message was rewritten.
    const bool left_over = path_exists(world.netmail_file("2.msg.kesp-warning")) &&
                           as_read(read_file(world.netmail_file("2.msg"))) == ref.handled.at("2.msg");
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    expect_consistent(world, ref, true);
    if (left_over) {
        EXPECT_TRUE(logged(world, "! #2 - Warning of an interrupted run stored as 4.msg")) << world.log();
    }
    return !completed;
}

TEST(Interrupted, KilledAtEveryFileOperation) {
    const Reference ref = reference();
    int kills = 0;
    for (int at = 1; at < 400; ++at) {
        SCOPED_TRACE("SIGKILL at file operation " + std::to_string(at));
        FaultRun run;
        if (!run_with_fault(ref, "kill@" + std::to_string(at), run)) break;
        EXPECT_EQ(run.exit_code, -1) << "the run was to be killed";
        ++kills;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(kills, 20);
}

// The disk runs full at each file operation in turn: the run ends with exit code 1,
// says so on standard error, and the next run (with room again) does all the work.
// The syncs fail as the writes do: a failed sync of a new file or of a message fails
// its message, a failed sync of the netmail file system at the start keeps the marker
// from being renewed, and one of the folder after the marker's rename is reported all
// the same.
TEST(Interrupted, DiskFullAtEveryFileOperation) {
    const Reference ref = reference();
    int failures = 0;
    for (int at = 1; at < 400; ++at) {
        SCOPED_TRACE("disk full from file operation " + std::to_string(at));
        FaultRun run;
        if (!run_with_fault(ref, "full@" + std::to_string(at), run)) break;
        // A run that could not keep its log completes its work, says so and ends with
        // exit code 1 as well.
        const bool only_log_lost =
            run.err == "Error: can't write log file C:\\KESP.LOG: No space left on device\n";
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("Error: "), std::string::npos);
        EXPECT_FALSE(run.next_marker) << "kesp.mrk.new left behind";
        const std::string sync_failed = "Error: process_net: can't renew marker: C:\\NETMAIL\\kesp.mrk (" +
                                        run.netmail + ": No space left on device)\n";
        if (run.err.find(sync_failed) != std::string::npos) {
            // Only the folder's sync after the rename is left undone, or the marker
            // stays away.
            EXPECT_EQ(run.exit_code, 1);
        } else if (!only_log_lost) {
            EXPECT_FALSE(run.marker) << "a failed run renewed the marker: " << run.err;
        }
        ++failures;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failures, 20);
}

// One system call of a traced run (strace -y): its name, the files its descriptor
// arguments stand for, the paths it names, and the file its result opened.
struct Call {
    std::string name;
    std::vector<std::string> files;   // "<path>" of each descriptor argument, in order
    std::vector<std::string> paths;   // each quoted argument, in order
    std::string opened;               // "= 5</path>"
    long result = 0;
};

std::vector<Call> traced_calls(const std::string& trace) {
    static const std::regex head("^([a-z0-9_]+)\\((.*)\\) += (-?[0-9]+)(<([^>]*)>)?");
    static const std::regex argument("(?:[0-9]+|AT_FDCWD)<([^>]*)>|\"((?:[^\"\\\\]|\\\\.)*)\"");
    std::vector<Call> calls;
    std::size_t from = 0;
    while (from < trace.size()) {
        std::size_t end = trace.find('\n', from);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(from, end - from);
        from = end + 1;
        std::smatch m;
        if (!std::regex_search(line, m, head) || m[3].str().front() == '-') continue;
        Call call;
        call.name = m[1];
        call.opened = m[5];
        call.result = std::stol(m[3]);
        const std::string arguments = m[2];
        for (std::sregex_iterator it(arguments.begin(), arguments.end(), argument), done; it != done; ++it) {
            if ((*it)[1].matched) call.files.push_back((*it)[1]);
            else call.paths.push_back((*it)[2]);
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string first_file(const Call& call) { return call.files.empty() ? std::string() : call.files.front(); }

bool changes_content(const Call& call) {
    return call.name == "write" || call.name == "pwrite64" || call.name == "pwritev" || call.name == "ftruncate";
}

bool syncs(const Call& call, const std::string& file) {
    return (call.name == "fsync" || call.name == "fdatasync") && first_file(call) == file;
}

std::string strace_program() {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin";
    for (std::size_t from = 0; from <= dirs.size();) {
        std::size_t end = dirs.find(':', from);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(from, end - from) + "/strace";
        if (end > from && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        from = end + 1;
    }
    return std::string();
}

// A run of kesp under strace -y: its system calls, or why there are none (no strace,
// or tracing not allowed here), for the test to skip with.
struct TracedRun {
    RunResult run;
    std::string trace;
    std::string skip;
};

TracedRun traced_run(World& world) {
    TracedRun traced;
    const std::string strace = strace_program();
    if (strace.empty()) {
        traced.skip = "needs strace";
        return traced;
    }
    const std::string trace_file = world.path("trace");
    world.program = strace;
    // LeakSanitizer cannot work under a tracer; the other runs check for leaks.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    world.env["ASAN_OPTIONS"] = (sanitizer && *sanitizer ? std::string(sanitizer) + ":" : std::string()) +
                                "detect_leaks=0";
    traced.run = world.run({"-y", "-o", trace_file, kesp_binary()});
    traced.trace = path_exists(trace_file) ? read_file(trace_file) : "";
    if (traced.trace.find("execve(") == std::string::npos) traced.skip = "strace cannot trace here: " + traced.run.err;
    return traced;
}

// The order a power loss cannot break, read from the system calls of a run on the node
// of set_up (a plain message, a warning with a bad-mail copy, a return with one): each
// new file's bytes and name are synced (the file, then its folder) before the first
// write into its message's file, and the message after its rewrite before any of its
// new files gets its number; the whole netmail file system is synced before the next
// marker is made (what earlier runs wrote), and the folder after the marker's rename.
// A plain message costs no sync of its own.
TEST(Interrupted, WritesReachTheDiskInTheOrderAPowerLossCannotBreak) {
    World world;
    set_up(world);
    const TracedRun traced = traced_run(world);
    if (!traced.skip.empty()) GTEST_SKIP() << traced.skip;
    const std::string& trace = traced.trace;
    ASSERT_EQ(traced.run.exit_code, 0) << traced.run.err;
    ASSERT_TRUE(logged(world, "! #2 - Warning to \"Ann Second\", routed crash mail")) << world.log();
    ASSERT_TRUE(logged(world, "! #3 - Returned to \"Ann Second\" as undeliverable, unknown node")) << world.log();

    const std::vector<Call> calls = traced_calls(trace);
    const std::string netmail = fs::canonical(world.netmail()).string();
    const std::string badmail = fs::canonical(world.badmail()).string();
    const auto first_write_to = [&](const std::string& file) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (changes_content(calls[i]) && first_file(calls[i]) == file) return i;
        return calls.size();
    };
    const struct {
        const char* temp;
        const std::string* folder;
        const char* message;
    } new_files[] = {
        {"2.msg.kesp-badmail", &badmail, "2.msg"},
        {"2.msg.kesp-warning", &netmail, "2.msg"},
        {"3.msg.kesp-badmail", &badmail, "3.msg"},
    };
    for (const auto& n : new_files) {
        SCOPED_TRACE(n.temp);
        const std::string temp = *n.folder + "/" + n.temp;
        const std::size_t original_written = first_write_to(netmail + "/" + n.message);
        ASSERT_LT(original_written, calls.size()) << "no write into " << n.message;
        std::size_t created = calls.size(), data_synced = calls.size(), name_synced = calls.size();
        for (std::size_t i = 0; i < original_written; ++i) {
            if (calls[i].opened == temp && created == calls.size()) created = i;
            if (syncs(calls[i], temp)) data_synced = i;
            if (syncs(calls[i], *n.folder) && i > created) name_synced = i;
        }
        ASSERT_LT(created, original_written) << "the new file is created after its message is written";
        EXPECT_LT(data_synced, original_written) << "its bytes are not synced before its message is written";
        EXPECT_LT(name_synced, original_written) << "its folder is not synced before its message is written";
        // The message synced after its write and before the new file is numbered.
        std::size_t message_synced = calls.size(), numbered = calls.size();
        for (std::size_t i = original_written; i < calls.size(); ++i) {
            if (syncs(calls[i], netmail + "/" + n.message) && message_synced == calls.size()) message_synced = i;
            if ((calls[i].name.rfind("rename", 0) == 0 || calls[i].name == "link" || calls[i].name == "linkat") &&
                !calls[i].paths.empty() && ends_with(calls[i].paths[0], "/" + std::string(n.temp)) &&
                numbered == calls.size())
                numbered = i;
        }
        ASSERT_LT(numbered, calls.size()) << "the new file was not numbered";
        EXPECT_LT(message_synced, numbered) << "its message is not synced before the new file is numbered";
    }

    std::size_t renamed = calls.size(), marker_made = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.name.rfind("rename", 0) == 0 && c.paths.size() == 2 && ends_with(c.paths[0], "/kesp.mrk.new") &&
            ends_with(c.paths[1], "/kesp.mrk"))
            renamed = i;
        if (ends_with(c.opened, "/kesp.mrk.new") && marker_made == calls.size()) marker_made = i;
    }
    ASSERT_LT(renamed, calls.size()) << "the marker was not renewed";
    ASSERT_LT(marker_made, renamed);
    std::size_t file_system_synced = calls.size(), folder_synced = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.name == "syncfs" && first_file(c) == netmail && file_system_synced == calls.size())
            file_system_synced = i;
        if (i > renamed && syncs(c, netmail) && folder_synced == calls.size()) folder_synced = i;
        if (first_file(c) == netmail + "/1.msg") {
            EXPECT_FALSE(syncs(c, first_file(c))) << "a plain message synced";
        }
    }
    EXPECT_LT(file_system_synced, marker_made) << "the netmail file system is not synced before the next marker is made";
    EXPECT_LT(folder_synced, calls.size()) << "the netmail folder is not synced after the marker's rename";
}

// The netmail folder is read once in a run, by the pass's own listing: the next marker
// is made in the open folder under kesp's own spelling, and no lookup of a name reads
// the folder again (with 50,000 messages a second reading costs as much as the pass's
// whole look at the old ones).
TEST(Interrupted, TheNetmailFolderIsReadOnceByARun) {
    World world;
    set_up(world);
    ASSERT_EQ(world.run().exit_code, 0) << world.log();   // the marker is there from now on
    write_message(world.netmail(), 4, from_two(4, 3, 0));
    const TracedRun traced = traced_run(world);
    if (!traced.skip.empty()) GTEST_SKIP() << traced.skip;
    ASSERT_EQ(traced.run.exit_code, 0) << traced.run.err;
    ASSERT_TRUE(logged(world, "# #4 - Fr: Ann Second (2:280/2)")) << world.log();

    const std::string netmail = fs::canonical(world.netmail()).string();
    int readings = 0;
    for (const Call& c : traced_calls(traced.trace))
        if (c.name == "getdents64" && first_file(c) == netmail && c.result > 0) ++readings;
    EXPECT_EQ(readings, 1) << "the netmail folder was read " << readings << " times";
}

} // namespace

namespace {

std::int64_t mtime_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_mtime);
}

bool has_our_via(const std::string& bytes) { return bytes.find("\r\x01Via Kesp+ 2:280/1, ") != std::string::npos; }

// Mail the mailer stores while a pass runs (here while the run is stopped right after its
// folder scan) is taken by the next run: the marker has the time the scan began, not
// the end of the pass. A message stored in the same 2-second step as the scan began,
// even a moment before it, counts as new too.
TEST(Interrupted, MailStoredDuringThePassIsTakenByTheNextRun) {
    World world;
    ASSERT_EQ(world.run().exit_code, 0);
    world.program = kesp_faults_binary();
    const std::string next_marker = world.netmail_file("kesp.mrk.new");
    bool delivered = false;
    for (int at = 1; at < 100 && !delivered; ++at) {
        SCOPED_TRACE("stopped at file operation " + std::to_string(at));
        std::filesystem::remove(world.netmail_file("kesp.mrk"));
        for (unsigned n = 1; n <= 3; ++n) write_message(world.netmail(), n, from_two(n, 3, 0));
        world.env["KESP_FAULT"] = "stop@" + std::to_string(at);
        const int pid = world.start();
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the run ended before the scan";
        if (path_exists(next_marker) && !has_our_via(read_file(world.netmail_file("1.msg")))) {
            // The scan is done, the first message not yet handled: the mailer stores
            // two messages now.
            const std::int64_t scan = mtime_of(next_marker);
            write_message(world.netmail(), 4, from_two(4, 3, 0));
            write_message(world.netmail(), 5, from_two(5, 3, 0));
            set_mtime(world.netmail_file("5.msg"), scan - scan % 2);
            // The pass ends in a later 2-second step than the delivery.
            const std::int64_t stored = mtime_of(world.netmail_file("4.msg"));
            while (static_cast<std::int64_t>(std::time(nullptr)) < stored - stored % 2 + 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            delivered = true;
        }
        ::kill(pid, SIGCONT);
        EXPECT_EQ(world.finish(pid), 0) << world.log();
    }
    ASSERT_TRUE(delivered) << "no moment between the scan and the first message";
    for (const char* name : {"4.msg", "5.msg"})
        EXPECT_FALSE(has_our_via(read_file(world.netmail_file(name)))) << name << " was not in the pass";
    world.program.clear();
    world.env.erase("KESP_FAULT");
    ASSERT_EQ(world.run().exit_code, 0);
    for (unsigned n = 1; n <= 5; ++n) {
        const std::string name = std::to_string(n) + ".msg";
        EXPECT_TRUE(has_our_via(read_file(world.netmail_file(name)))) << name << " never handled";
    }
    EXPECT_FALSE(path_exists(next_marker));
}

// A netmail folder that is not there, or is a file, is reported and ends the run: it
// must not look like a folder without mail.
TEST(Interrupted, NetmailFolderThatCannotBeReadEndsTheRun) {
    const struct {
        const char* what;
        bool file;
        const char* reason;
    } cases[] = {
        {"missing", false, "No such file or directory"},
        {"a file", true, "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        fs::remove_all(world.netmail());
        if (c.file) write_file(world.netmail(), "a file where the netmail folder should be");
        const RunResult run = world.run();
        EXPECT_EQ(run.exit_code, 1);
        const std::string text = std::string("Can't read netmail folder C:\\NETMAIL: ") + c.reason;
        EXPECT_EQ(run.err, "Error: " + text + "\n");
        EXPECT_TRUE(logged(world, "! " + text)) << world.log();
        EXPECT_EQ(path_exists(world.netmail()), c.file);
    }
}

// A write beyond the file-size limit fails as a full disk does (SIGXFSZ is ignored):
// the run reports it and ends with exit code 1 instead of being killed.
TEST(Interrupted, FileSizeLimitTakesThePathOfAFullDisk) {
    if (!fs::exists("/bin/bash")) GTEST_SKIP() << "needs /bin/bash";
    World world;
    ASSERT_EQ(world.run().exit_code, 0);
    StoredMsg big = from_two(1, 3, 0);
    big.text += std::string(30000, 'x') + "\r";
    write_message(world.netmail(), 1, big);
    const std::string before = read_file(world.netmail_file("1.msg"));
    world.write_files();
    const RunResult limited = run_program(
        "/bin/bash", {"-c", "ulimit -f 16; exec \"$0\"", kesp_binary()}, world.root.path,
        {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"}, {"KESP_CLOCK", std::to_string(world.clock)}});
    EXPECT_EQ(limited.exit_code, 1) << "ended by a signal: " << limited.err;
    EXPECT_EQ(limited.err, "Error: write_msg: no room on disk, left unchanged: 1.msg\n");
    EXPECT_EQ(read_file(world.netmail_file("1.msg")), before);
    EXPECT_FALSE(path_exists(world.netmail_file("kesp.mrk")));
    EXPECT_TRUE(logged(world, "! write_msg: no room on disk, left unchanged: 1.msg"));
    EXPECT_FALSE(logged(world, "# #1 - Fr: Ann Second (2:280/2)")) << "the message's lines are not kept";
}

// A real full file system: a small tmpfs over the netmail folder, with room for the
// rewrites in place but not for the warning. The run changes nothing, claims nothing,
// fails with exit code 1 and leaves the marker; with room again the next run does it all.
TEST(Interrupted, NetmailFolderOnAFullFileSystem) {
    World world;
    world.warning("routed_crash", {"Crash mail is not routed here."});
    ASSERT_EQ(world.run().exit_code, 0);
    if (::mount("tmpfs", world.netmail().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{world.netmail()};
    write_message(world.netmail(), 1, from_two(1, 3, 0, std::string(5000, 'a') + "\r"));
    write_message(world.netmail(), 2, from_two(2, 3, 0x0002, std::string(5000, 'b') + "\r"));
    write_file(world.netmail_file("kesp.mrk"), "");
    set_mtime(world.netmail_file("kesp.mrk"), 1000000);
    struct statvfs room {};
    ASSERT_EQ(::statvfs(world.netmail().c_str(), &room), 0);
    const std::size_t fill = room.f_bavail * room.f_frsize - 4096;
    write_file(world.netmail_file("filler"), std::string(fill, '\0'));
    const auto before = messages_in(world.netmail());

    const RunResult full = world.run();
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.err, "Error: new_warning_file: no room on disk, left unchanged: 2.msg\n");
    EXPECT_TRUE(has_our_via(read_file(world.netmail_file("1.msg"))));
    EXPECT_EQ(messages_in(world.netmail()).at("2.msg"), before.at("2.msg"));
    EXPECT_EQ(messages_in(world.netmail()).size(), 2u);
    EXPECT_EQ(mtime_of(world.netmail_file("kesp.mrk")), 1000000);
    for (const auto& item : fs::directory_iterator(world.netmail()))
        EXPECT_FALSE(is_temporary(item.path().filename())) << item.path();
    EXPECT_FALSE(logged(world, "! #2 - Warning to \"Ann Second\", routed crash mail"));
    EXPECT_TRUE(logged(world, "! new_warning_file: no room on disk, left unchanged: 2.msg"));

    fs::remove(world.netmail_file("filler"));
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    const auto after = messages_in(world.netmail());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(has_our_via(after.at("2.msg")));
    EXPECT_EQ(read_message(world.netmail_file("3.msg")).to_user, "Ann Second");
    EXPECT_TRUE(logged(world, "! #2 - Warning to \"Ann Second\", routed crash mail"));
    EXPECT_GT(mtime_of(world.netmail_file("kesp.mrk")), 1000000);
}

} // namespace
