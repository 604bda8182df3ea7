// Whole runs on a node whose folders another account may write to: a link to a file
// outside the node, a dangling link, a second hard link, a FIFO, a socket, a folder, a
// link to a device or a device node of its own under each name the program reads or
// writes. Every run ends within its time limit, leaves the file outside the node as it
// was, and either completes or ends with a message that names the file and the reason. Then the log:
// whatever bytes a sender puts into the header, every log line stays one line of
// printable characters.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

enum Kind { LINK, DANGLING, HARD_LINK, FIFO, SOCKET, FOLDER, DEVICE, DEVICE_NODE, KIND_COUNT };
const char* const kind_names[] = {"link outside", "dangling link", "hard link", "FIFO",
                                  "socket", "folder", "link to /dev/zero", "device node"};

// A character device with the numbers of /dev/null, made in the node's own folder.
bool make_device_node(const std::string& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

// Puts `kind` at `path`, pointing (where it points) at `decoy` or next to it.
void make_hostile(Kind kind, const std::string& path, const std::string& decoy) {
    fs::remove_all(path);
    bool made = false;
    switch (kind) {
    case LINK: made = ::symlink(decoy.c_str(), path.c_str()) == 0; break;
    case DANGLING: made = ::symlink((decoy + ".made").c_str(), path.c_str()) == 0; break;
    case HARD_LINK: made = ::link(decoy.c_str(), path.c_str()) == 0; break;
    case FIFO: made = ::mkfifo(path.c_str(), 0666) == 0; break;
    case SOCKET: {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        break;
    }
    case FOLDER: made = ::mkdir(path.c_str(), 0777) == 0; break;
    case DEVICE: made = ::symlink("/dev/zero", path.c_str()) == 0; break;
    case DEVICE_NODE: made = make_device_node(path); break;
    case KIND_COUNT: break;
    }
    ASSERT_TRUE(made) << kind_names[kind] << " at " << path;
}

// What a file outside the node looks like: its bytes, mode and time, and the names
// beside it (a dangling link must not have created its target). Not its link count:
// removing a second name inside the node is no change outside.
std::string fingerprint(const std::string& decoy) {
    struct stat st {};
    ::stat(decoy.c_str(), &st);
    std::ostringstream out;
    out << std::hash<std::string>{}(read_file(decoy)) << " " << (st.st_mode & 07777) << " " << st.st_mtime;
    for (const auto& item : fs::directory_iterator(fs::path(decoy).parent_path()))
        out << " " << item.path().filename().string();
    return out.str();
}

// A message from 2:280/2 to the unlisted 2:280/99: it is copied to the bad-mail folder
// and returned, so the run reads, rewrites and creates message files.
std::string undeliverable_message() {
    StoredMsg msg;
    msg.from_user = "Ann Second";
    msg.to_user = "Nobody Here";
    msg.orig_node = 2;
    msg.dest_node = 99;
    msg.text = kludge("MSGID: 2:280/2 1001") + "Hello\r";
    return message_bytes(msg);
}

// The log (when it is a plain file: reading a FIFO would wait) and standard error.
std::string log_and_err(const World& world, const RunResult& run) {
    const bool plain = fs::is_regular_file(fs::symlink_status(world.path("KESP.LOG")));
    return (plain ? world.log() : std::string()) + run.err;
}

// A run of the world as it is on disk: World::run() would first read back kesp.cfg
// and the nodelist, and they may be FIFOs now.
RunResult run_as_it_is(const World& world, const char* variable) {
    std::map<std::string, std::string> env = {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"},
                                              {"KESP_CLOCK", std::to_string(world.clock)}};
    if (*variable) env[variable] = std::string("C:\\") + variable;
    return run_program(kesp_binary(), {}, world.root.path, env, world.limits);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The message a row's second run meets, and the warning statement it needs.
enum Mail {
    UNDELIVERABLE,   // undeliverable_message(): copied to the bad-mail folder and returned
    FOR_A_USER,      // for "Bob Receiver" of this node: the user file is searched for him
    ROUTED_CRASH,    // crash mail routed through this node: a new warning to its sender
};

std::string mail_bytes(Mail mail) {
    if (mail == UNDELIVERABLE) return undeliverable_message();
    StoredMsg msg;
    msg.from_user = "Ann Second";
    msg.to_user = "Bob Receiver";
    msg.orig_node = 2;
    msg.dest_node = mail == FOR_A_USER ? 1 : 3;
    msg.attribute = mail == ROUTED_CRASH ? 0x0002 : 0;
    msg.text = kludge("MSGID: 2:280/2 1002") + "Hello\r";
    return message_bytes(msg);
}

// The refusal of each kind, as the messages give it.
const std::string link_refused = "a symbolic link, not followed";
const std::string reasons[KIND_COUNT] = {link_refused, link_refused, "has more than one hard link",
                                         "not a regular file (FIFO)", "not a regular file (socket)",
                                         "not a regular file (folder)", link_refused,
                                         "not a regular file (device)"};

struct Row {
    const char* name;     // below C:\, with '/'
    const char* env;      // a variable the row sets to C:\<folder>, or ""
    // Per kind, in Kind order: "0" the run completes, "1" it ends with exit code 1;
    // after a "|", the text the run must show on standard error or in the log (<C> is
    // the node's folder, <R> the reason for the refusal of each kind).
    std::vector<std::string> outcome;
    Mail mail = UNDELIVERABLE;
};

std::vector<Row> hostile_rows() {
    const std::string open_cfg = "1|Error: Can't open configuration file: C:\\KESP.CFG (<C>/KESP.CFG: ";
    const std::string open_log = "1|Error: Can't open log file: C:\\KESP.LOG (<C>/KESP.LOG: <R>)";
    const std::string left_alone = "0|process_net: left alone: 2.msg (";
    const std::string zones = "1|Error: find_node: can't open: C:\\INDEX\\KESP_ZN.IDX (<C>/INDEX/KESP_ZN.IDX: <R>)";
    const std::string no_list = "1|Error: Nodelist NODELIST.TXT not found";
    const std::string ra = "0|Error: RA configuration file C:\\RA\\CONFIG.RA unavailable";
    const std::string no_users = "0|Error: User file USERS.BBS unavailable";
    const std::string unknown_user = "0|#1 - Returned, unknown user \"Bob Receiver\"";
    const std::string warned = "0|#1 - Warning to \"Ann Second\", routed crash mail";
    const std::string marker = "1|Error: process_net: can't renew marker: C:\\NETMAIL\\kesp.mrk (<C>/NETMAIL/";
    return {
        // Configuration, nodelists and BBS files may be links to regular files.
        {"KESP.CFG", "", {"0", open_cfg + "No such file or directory)", "0", open_cfg + reasons[FIFO] + ")",
                          open_cfg + reasons[SOCKET] + ")", open_cfg + reasons[FOLDER] + ")",
                          open_cfg + "not a regular file (device))", open_cfg + "not a regular file (device))"}},
        {"NODELIST/NODELIST.TXT", "", {"0", no_list, "0", no_list, no_list, no_list, no_list, no_list}},
        {"RA/CONFIG.RA", "RA", {ra, ra, ra, ra, ra, ra, ra, ra}},
        // The user file read through a link is the file outside: no user of it.
        {"RA/USERS.BBS", "RA", {unknown_user, no_users, unknown_user, no_users, no_users, no_users, no_users,
                                no_users}, FOR_A_USER},
        {"FD/FD.SYS", "FD", {"0", "0", "0", "0", "0", "0", "0", "0"}},
        {"FD/lastcall.fd", "FD", {"0", "0", "0", "0", "0", "0", "0", "0"}},
        // The files the program writes, and its own index files, may not.
        {"KESP.LOG", "", {open_log, open_log, open_log, open_log, open_log, open_log, open_log, open_log}},
        {"NETMAIL/2.msg", "", {left_alone + "symbolic link)", left_alone + "symbolic link)",
                               left_alone + "more than one hard link)", left_alone + "FIFO)",
                               left_alone + "socket)", left_alone + "folder)", left_alone + "symbolic link)",
                               left_alone + "device)"}},
        {"NETMAIL/kesp.mrk", "", {"0", "0", "0", "0", "0", marker + "kesp.mrk: Is a directory)", "0", "0"}},
        // The next marker's name is the program's own, like the temporary names below.
        {"NETMAIL/kesp.mrk.new", "", {"0", "0", "0", "0", "0", marker + "kesp.mrk.new: <R>)", "0", "0"}},
        {"BADMAIL/1.msg", "", {"0", "0", "0", "0", "0", "0", "0", "0"}},
        // The copy's temporary name is the program's own: what stands there is removed,
        // and a folder there, which cannot be, ends the run (the bad-mail folder is fine).
        {"BADMAIL/1.msg.kesp-badmail", "", {"0", "0", "0", "0", "0",
                                            "1|Error: write_bad_mail_copy: can't create: C:\\BADMAIL\\1.msg.kesp-badmail "
                                            "(<C>/BADMAIL/1.msg.kesp-badmail: <R>)", "0", "0"}},
        // So is a new warning's in the netmail folder.
        {"NETMAIL/1.msg.kesp-warning", "", {warned, warned, warned, warned, warned,
                                            "1|Error: new_warning_file: can't create: C:\\NETMAIL\\1.msg.kesp-warning "
                                            "(<C>/NETMAIL/1.msg.kesp-warning: <R>)", warned, warned}, ROUTED_CRASH},
        {"INDEX/KESP_NL.AGE", "", {"0", "0", "0", "0", "0", "1|Error: Can't create: KESP_NL.AGE (<C>/INDEX/KESP_NL.AGE: Is a directory)", "0", "0"}},
        {"INDEX/KESP_ZN.IDX", "", {zones, zones, "0", zones, zones, zones, zones, zones}},
        // A second name of a file elsewhere is opened read only: not an index.
        {"INDEX/KESP_NL.IDX", "", {"0", "0", "1|Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX", "0", "0",
                                   "1|Error: Can't create: KESP_NL.IDX (<C>/INDEX/KESP_NL.IDX: Is a directory)", "0",
                                   "0"}},
    };
}

// One row's name given one kind of entry, between two runs: the first compiles the
// lists and starts the log and the marker, the second meets the entry.
void run_row(const Row& row, Kind kind) {
    SCOPED_TRACE(std::string(row.name) + ", " + kind_names[kind]);
    World world;
    world.bad_mail = true;
    world.warning("bad_destination", {"No such node."});
    if (row.mail == FOR_A_USER) world.warning("no_user", {"No such user."});
    if (row.mail == ROUTED_CRASH) world.warning("routed_crash", {"No crash mail through here."});
    world.limits.seconds = 10;
    if (*row.env) {
        world.env[row.env] = std::string("C:\\") + row.env;
        make_dirs(world.path(row.env));
    }
    // RemoteAccess's configuration names its own folder as the one of USERS.BBS.
    if (std::string(row.env) == "RA")
        write_file(world.path("RA/CONFIG.RA"), std::string(995, '\0') + "\x05" "C:\\RA" + std::string(200, '\0'));
    const RunResult first = world.run();
    ASSERT_EQ(first.exit_code, 0) << first.err;

    // The file outside the node: a copy of the configuration, so that a link to it
    // where a link is allowed makes a working node.
    TempDir outside;
    const std::string decoy = outside.file("decoy");
    write_file(decoy, read_file(world.path("KESP.CFG")));
    const std::string before = fingerprint(decoy);

    write_file(world.netmail_file("1.msg"), mail_bytes(row.mail));
    world.clear_log();
    make_hostile(kind, world.path(row.name), decoy);
    if (::testing::Test::HasFatalFailure()) return;

    const RunResult run = run_as_it_is(world, row.env);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(fingerprint(decoy), before);

    std::string expected = row.outcome[kind];
    const std::size_t bar = expected.find('|');
    const int code = expected[0] - '0';
    std::string text = bar == std::string::npos ? std::string() : expected.substr(bar + 1);
    for (std::size_t at; (at = text.find("<C>")) != std::string::npos;) text.replace(at, 3, world.root.path);
    for (std::size_t at; (at = text.find("<R>")) != std::string::npos;) text.replace(at, 3, reasons[kind]);
    EXPECT_EQ(run.exit_code, code) << run.err << log_and_err(world, run);
    // A new message never goes through a name that is taken: the bad-mail copy passes
    // over it to the next number.
    if (std::string(row.name) == "BADMAIL/1.msg") {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(world.path("BADMAIL/2.msg"))));
    }
    if (!text.empty()) {
        // Named once, not once per look at the folder.
        EXPECT_EQ(count_of(code == 1 ? run.err : log_and_err(world, run), text), 1u)
            << text << "\n" << log_and_err(world, run);
    }
}

// Whether a device node can be made here and opened: mknod needs the privilege, and a
// file system mounted nodev refuses to open one.
bool device_nodes_usable() {
    TempDir probe;
    const std::string path = probe.file("null");
    if (!make_device_node(path)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

TEST(HostileNode, EveryNameEveryKindOfEntry) {
    for (const Row& row : hostile_rows()) {
        for (int k = 0; k < KIND_COUNT; ++k) {
            if (k == DEVICE_NODE) continue;   // EveryNameADeviceNode
            run_row(row, static_cast<Kind>(k));
            if (HasFatalFailure()) return;
        }
    }
}

// A device node of its own (not a link to one in /dev) under each name, where the test
// may make one.
TEST(HostileNode, EveryNameADeviceNode) {
    if (!device_nodes_usable()) GTEST_SKIP() << "no device node can be made and opened here (mknod not permitted)";
    for (const Row& row : hostile_rows()) {
        run_row(row, DEVICE_NODE);
        if (HasFatalFailure()) return;
    }
}

// The index files of another account, or of a read-only file system: a run that only
// looks nodes up works with them as they are.
TEST(HostileNode, ReadOnlyIndexFolderWithAnUpToDateIndex) {
    World world;
    world.warning("bad_destination", {"No such node."});
    world.warning("bad_origin", {"Unknown origin."});
    ASSERT_EQ(world.run().exit_code, 0);
    write_file(world.netmail_file("1.msg"), undeliverable_message());
    const std::string index = world.path("INDEX");
    const bool root = ::geteuid() == 0;
    if (root) {
        // Root may write anywhere: the run is made as another account that owns
        // everything of the node but the index folder.
        for (const auto& item : fs::recursive_directory_iterator(world.root.path))
            ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(world.root.path.c_str(), 65534, 65534), 0);
        for (const auto& item : fs::recursive_directory_iterator(index))
            ASSERT_EQ(::chown(item.path().c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(index.c_str(), 0, 0), 0);
        world.limits.uid = 65534;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : fs::directory_iterator(index)) {
        ASSERT_EQ(::chmod(item.path().c_str(), 0444), 0);
        files.emplace_back(item.path().string(), read_file(item.path().string()));
    }
    ASSERT_EQ(::chmod(index.c_str(), 0555), 0);

    const RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The origin is found in the index, the unlisted destination is not. (The serial
    // state kept beside the index cannot be written there: a box, and the run goes on.)
    std::vector<std::string> lines = world.log_lines();
    std::erase_if(lines, [](const std::string& line) { return line.rfind("! new_serial: ", 0) == 0; });
    EXPECT_EQ(lines, (std::vector<std::string>{
                                     "# #1 - Fr: Ann Second (2:280/2)", "  To: Nobody Here (2:280/99)",
                                     "  Re: Test subject",
                                     "! #1 - Returned to \"Ann Second\" as undeliverable, unknown node",
                                     "% Processed: 1 Skipped: 0 Error: 1"}));
    for (const auto& [path, bytes] : files) {
        EXPECT_EQ(read_file(path), bytes) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << path;
    }
    ::chmod(index.c_str(), 0755);
    if (root) ::chown(world.root.path.c_str(), 0, 0);
}

// A message the run may not open for another reason than a lock held (here: it may not
// be read) is not called a share violation: the run ends with the host path and the
// system's reason, and the message stays as it was.
TEST(HostileNode, MessageThatMayNotBeReadIsNoShareViolation) {
    World world;
    ASSERT_EQ(world.run().exit_code, 0);
    const std::string path = world.netmail_file("1.msg");
    write_file(path, undeliverable_message());
    const std::string bytes = read_file(path);
    world.limits.uid = unreadable_to_runs(world.root.path, path);

    const RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    const std::string report = "read_msg: can't open: 1.msg (" + path + ": Permission denied)";
    EXPECT_NE(run.err.find("Error: " + report), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("share violation"), std::string::npos) << run.err;
    const std::vector<std::string> lines = world.log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "! " + report);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(read_file(path), bytes);
}

// Random bytes (control bytes, DEL, CP437 letters) in From, To and Subject and in the
// logged kludge values, through whole runs with debug lines on: each log line is still
// one line, a mark, the time and printable characters only.
TEST(HostileNode, LogLinesStayOneLineOfPrintableCharacters) {
    std::mt19937 random(16);
    const std::string controls = "\n\r\x1b\x7f\t\x01\x08";
    const std::string forged = "% 09:13:20  Processed: Returned to";
    auto noise = [&](std::size_t most) {
        std::string text;
        const std::size_t length = 1 + random() % most;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly the bytes that matter: line ends, ESC, DEL, NUL-free controls.
            const unsigned pick = random() % 4;
            const char c = pick == 0   ? controls[random() % controls.size()]
                           : pick == 1 ? static_cast<char>(1 + random() % 255)
                                       : forged[random() % forged.size()];
            text += c;
        }
        return text;
    };
    World world;
    world.statements = "debug\n";
    world.bad_mail = true;
    world.limits.seconds = 20;
    for (int round = 0; round < 4; ++round) {
        fs::remove_all(world.netmail());
        make_dirs(world.netmail());
        for (unsigned n = 1; n <= 25; ++n) {
            StoredMsg msg;
            msg.from_user = noise(35);
            msg.to_user = noise(35);
            msg.subject = noise(71);
            msg.orig_node = static_cast<std::uint16_t>(1 + random() % 5);
            msg.dest_node = static_cast<std::uint16_t>(1 + random() % 6);
            msg.text = kludge("MSGID: 2:280/" + std::to_string(msg.orig_node) + noise(20)) +
                       kludge("INTL 2:280/" + std::to_string(msg.dest_node) + " " + noise(12)) +
                       kludge("FMPT " + noise(6)) + "Text\r";
            write_file(world.netmail_file(std::to_string(n) + ".msg"), message_bytes(msg));
        }
        world.clear_log();
        const RunResult run = world.run({"-r"});
        ASSERT_FALSE(run.timed_out);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::istringstream lines(world.log());
        std::string line;
        unsigned firsts = 0;
        while (std::getline(lines, line)) {
            if (line.empty() || line.rfind("----------  ", 0) == 0) continue;
            SCOPED_TRACE(line);
            ASSERT_GE(line.size(), 12u);
            EXPECT_NE(std::string("!# %+:~").find(line[0]), std::string::npos);
            EXPECT_EQ(line.substr(1, 1) + line.substr(4, 1) + line.substr(7, 1) + line.substr(10, 2), " ::  ");
            for (char c : line) {
                const auto byte = static_cast<unsigned char>(c);
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int(byte);
            }
            if (line[0] == '#' && line.find(" - Fr: ") != std::string::npos) ++firsts;
        }
        // One first line per message: none was made up by a field.
        EXPECT_EQ(firsts, 25u) << world.log();
    }
}

} // namespace
