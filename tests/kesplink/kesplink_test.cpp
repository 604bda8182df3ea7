// kesplink, the node cycle's two steps around kesp, run as a program on a small node:
// tossed mail taken as unsent, and what kesp passed on handed to the tosser's folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "kesplink/kesplink_run.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

bool read_only(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

std::uint16_t attribute_of(const std::string& bytes) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[186]) |
                                      (static_cast<unsigned char>(bytes[187]) << 8));
}

// The bytes with another attribute word.
std::string with_attribute(std::string bytes, std::uint16_t attribute) {
    put_u16(bytes, 186, attribute);
    return bytes;
}

} // namespace

// Only what the tosser has just stored (new since kesp's marker, Sent, not Local) is
// taken, and only its Sent bit changes.
TEST(Kesplink, TakeMakesFreshlyTossedMailUnsent) {
    struct Case {
        unsigned number;
        std::uint16_t attribute;
        bool old;          // older than the marker
        bool read_only;
        bool taken;
    };
    const Case cases[] = {
        {2, 0x0009, false, false, true},    // tossed: Private and Sent
        {3, 0x0108, false, false, false},   // a sent local message
        {4, 0x0008, true, false, false},    // tossed before kesp's last pass
        {5, 0x0008, false, true, false},    // read-only
        {6, 0x0001, false, false, false},   // not sent
    };
    World world;
    const std::int64_t marker = 1700000000;
    write_file(world.netmail_file("kesp.mrk"), "");
    set_mtime(world.netmail_file("kesp.mrk"), marker);
    std::map<unsigned, std::string> before;
    for (const Case& c : cases) {
        StoredMsg msg = routed_msg(280, 2, 280, 3, kludge("INTL 2:280/3 2:280/2") + "Hi\r", c.attribute);
        std::string path = write_message(world.netmail(), c.number, msg);
        set_mtime(path, c.old ? marker - 60 : marker + 60);
        if (c.read_only) ::chmod(path.c_str(), 0444);
        before[c.number] = read_file(path);
    }
    RunResult run = kesplink(world, {"take"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "taken: 2.msg, tossed mail now unsent\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::string path = world.netmail_file(std::to_string(c.number) + ".msg");
        std::string expected = before[c.number];
        if (c.taken) expected = with_attribute(expected, c.attribute & ~0x0008);
        EXPECT_EQ(escaped(read_file(path)), escaped(expected));
        EXPECT_EQ(read_only(path), c.read_only);
    }
}

// After kesp: transit mail moves whole into the tosser's folder with Local set, under
// the numbers from 2 on; mail for this node, locked, read-only, sent and not yet
// handled messages stay exactly as they are, each kept one named as it is (a loop kesp
// locked is both locked and read-only).
TEST(Kesplink, HandPassesOnOnlyWhatKespHandledForOtherSystems) {
    World world;
    world.statements = "crd\n";
    make_dirs(world.path("OUTNET"));
    const std::string text = "Hi\r";
    write_message(world.netmail(), 1, routed_msg(280, 2, 280, 3, text));            // transit
    write_message(world.netmail(), 2, routed_msg(280, 2, 280, 1, text));            // for us
    write_message(world.netmail(), 3, routed_msg(280, 2, 280, 3, text));            // read-only
    ::chmod(world.netmail_file("3.msg").c_str(), 0444);
    write_message(world.netmail(), 4, routed_msg(280, 2, 280, 4, kludge("FLAGS DIR LOK") + text));
    write_message(world.netmail(), 5, routed_msg(280, 2, 280, 3, text, 0x0008));   // sent
    write_message(world.netmail(), 7, routed_msg(280, 2, 280, 3,                  // a loop
                                                 "Loop\r\x01Via Kesp+ 2:280/1, Sep  1 2001 at 10:00\r"
                                                 "\x01Via Other 2:280/3, Sep  2 2001\r"));
    RunResult pass = world.run();
    ASSERT_EQ(pass.exit_code, 0) << pass.err;
    write_message(world.netmail(), 6, routed_msg(280, 2, 280, 3, text));            // after kesp
    std::map<std::string, std::string> before = messages_in(world.netmail());

    RunResult run = kesplink(world, {"hand", "C:\\OUTNET"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "handed: 1.msg -> " + world.path("OUTNET") + "/2.msg\n"
                       "kept: 3.msg, read-only: not handed to the tosser\n"
                       "kept: 4.msg, locked (FLAGS LOK): not handed to the tosser\n"
                       "kept: 7.msg, locked (FLAGS LOK, read-only): not handed to the tosser\n");

    std::map<std::string, std::string> handed = messages_in(world.path("OUTNET"));
    ASSERT_EQ(handed.size(), 1u);
    const std::string& original = before["1.msg"];
    EXPECT_NE(original.find("\x01Via Kesp+ 2:280/1"), std::string::npos);
    EXPECT_EQ(escaped(handed["2.msg"]), escaped(with_attribute(original, attribute_of(original) | 0x0100)));

    std::map<std::string, std::string> after = messages_in(world.netmail());
    before.erase("1.msg");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(read_only(world.netmail_file("3.msg")));
    EXPECT_TRUE(read_only(world.netmail_file("7.msg")));
}

// --help and --version answer on standard output, before any configuration is read.
TEST(Kesplink, HelpAndVersion) {
    World world;
    for (const char* option : {"--help", "-h"}) {
        RunResult help = kesplink(world, {option});
        EXPECT_EQ(help.exit_code, 0) << option;
        EXPECT_EQ(help.out.rfind("usage: kesplink", 0), 0u) << help.out;
    }
    RunResult version = kesplink(world, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kesplink, Kesp 1.44+\n");
    EXPECT_EQ(version.err, "");
}

// The netmail folder named as the tosser's folder, in either spelling: refused, nothing
// moves.
TEST(Kesplink, HandRefusesTheNetmailFolderItself) {
    World world;
    write_message(world.netmail(), 1, routed_msg(280, 2, 280, 3, "Hi\r"));
    ASSERT_EQ(world.run().exit_code, 0);
    const std::map<std::string, std::string> before = messages_in(world.netmail());
    for (const std::string& folder : {std::string("C:\\NETMAIL\\"), world.netmail()}) {
        SCOPED_TRACE(folder);
        RunResult run = kesplink(world, {"hand", folder});
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("is the netmail folder"), std::string::npos) << run.err;
        EXPECT_EQ(messages_in(world.netmail()), before);
    }
}

// What stands in the tosser's folder before the hand-over. Its temporary name is
// kesplink's own: a link, a second name of a file elsewhere or a FIFO left there is
// removed and the copy created afresh, leaving the file outside the node as it was.
// A folder that cannot take the message (a file in its place, a folder at the
// temporary name): the message stays where it is, the exit code asks for another try,
// and the message gives the host path (however the folder was named) and the reason.
TEST(Kesplink, HandThroughWhatStandsInTheTossersFolder) {
    enum Put { FILE_AS_FOLDER, FOLDER, LINK, DANGLING, HARD_LINK, FIFO };
    struct Case {
        const char* what;
        Put put;              // at OUTNET itself for FILE_AS_FOLDER, else at its temporary name
        bool dos_operand;     // the folder named C:\OUTNET, else by its host path
        const char* error;    // standard error (<C> the node's folder), or "" when it is handed
    };
    const Case cases[] = {
        {"a file where the folder should be", FILE_AS_FOLDER, true,
         "kesplink: can't create: .kesplink.tmp (<C>/OUTNET/.kesplink.tmp: Not a directory)\n"},
        {"a folder at the temporary name", FOLDER, false,
         "kesplink: can't create: .kesplink.tmp (<C>/OUTNET/.kesplink.tmp: not a regular file (folder))\n"},
        {"a link to a file outside", LINK, false, ""},
        {"a dangling link", DANGLING, true, ""},
        {"a second name of a file outside", HARD_LINK, false, ""},
        {"a FIFO", FIFO, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        TempDir outside;
        const std::string decoy = outside.file("decoy");
        write_file(decoy, "a file of another account");
        const std::string outnet = world.path("OUTNET");
        const std::string temporary = outnet + "/.kesplink.tmp";
        if (c.put == FILE_AS_FOLDER) write_file(outnet, "not a folder");
        else make_dirs(outnet);
        bool made = true;
        switch (c.put) {
        case FILE_AS_FOLDER: break;
        case FOLDER: made = ::mkdir(temporary.c_str(), 0777) == 0; break;
        case LINK: made = ::symlink(decoy.c_str(), temporary.c_str()) == 0; break;
        case DANGLING: made = ::symlink(outside.file("made").c_str(), temporary.c_str()) == 0; break;
        case HARD_LINK: made = ::link(decoy.c_str(), temporary.c_str()) == 0; break;
        case FIFO: made = ::mkfifo(temporary.c_str(), 0666) == 0; break;
        }
        ASSERT_TRUE(made);
        write_message(world.netmail(), 1, routed_msg(280, 2, 280, 3, "Hi\r"));
        ASSERT_EQ(world.run().exit_code, 0);
        const std::string before = read_file(world.netmail_file("1.msg"));

        RunResult run = kesplink(world, {"hand", c.dos_operand ? std::string("C:\\OUTNET") : outnet});
        EXPECT_EQ(read_file(decoy), "a file of another account");
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(outside.file("made"))), false);
        std::string error = c.error;
        if (const std::size_t at = error.find("<C>"); at != std::string::npos) error.replace(at, 3, world.root.path);
        EXPECT_EQ(run.err, error);
        if (*c.error) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(read_file(world.netmail_file("1.msg")), before);
            EXPECT_EQ(run.out, "");
            continue;
        }
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "handed: 1.msg -> " + outnet + "/2.msg\n");
        EXPECT_EQ(escaped(read_file(outnet + "/2.msg")), escaped(with_attribute(before, attribute_of(before) | 0x0100)));
        struct stat st {};
        ASSERT_EQ(::lstat((outnet + "/2.msg").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        EXPECT_FALSE(path_exists(world.netmail_file("1.msg")));
    }
}

// Tossed mail for this node goes through the user check once take has made it unsent:
// an unknown recipient's mail comes back as a return that hand passes on, a known
// user's mail stays in the netmail folder.
TEST(Kesplink, TossedMailForTheNodeGoesThroughTheUserCheck) {
    World world;
    world.warning("no_user", {"No $TOUSER here ($DIAG)"});
    make_dirs(world.path("RA"));
    make_dirs(world.path("OUTNET"));
    write_file(world.path("RA/CONFIG.RA"),
               std::string(995, '\0') + "\x05" "C:\\RA" + std::string(200, '\0'));
    std::string record(158, '\0');
    record[0] = 12;
    record.replace(1, 12, "Bob Receiver");
    write_file(world.path("RA/USERS.BBS"), record);
    world.env["RA"] = "C:\\RA";
    for (const char* to : {"Nobody Here", "Bob Receiver"}) {
        StoredMsg tossed = routed_msg(280, 2, 280, 1, kludge("INTL 2:280/1 2:280/2") + "Hi\r", 0x0009);
        tossed.to_user = to;
        write_message(world.netmail(), to[0] == 'N' ? 2 : 3, tossed);
    }

    ASSERT_EQ(kesplink(world, {"take"}).exit_code, 0);
    RunResult pass = world.run();
    ASSERT_EQ(pass.exit_code, 0) << pass.err;
    RunResult run = kesplink(world, {"hand", "C:\\OUTNET"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    ParsedMsg handed = read_message(world.path("OUTNET/2.msg"));
    EXPECT_EQ(handed.to_user, "Alice Sender");
    EXPECT_EQ(handed.from_user, "Joe Sysop");
    EXPECT_EQ(handed.dest_node, 2);
    EXPECT_EQ(handed.attribute & 0x0108, 0x0100);   // Local, not Sent
    EXPECT_NE(handed.text.find("No Nobody Here here (unknown user: Nobody Here)"), std::string::npos);
    EXPECT_FALSE(path_exists(world.netmail_file("2.msg")));
    ParsedMsg kept = read_message(world.netmail_file("3.msg"));
    EXPECT_EQ(kept.to_user, "Bob Receiver");
    EXPECT_EQ(kept.attribute & 0x0108, 0);
    EXPECT_EQ(messages_in(world.path("OUTNET")).size(), 1u);
}

// A kesp.cfg error that the step goes on after (a misspelt forceintl): the step is
// done, and its exit code 3 tells the cycle; a step that could not finish keeps its 1.
TEST(Kesplink, ConfigurationErrorsTheStepWentOnAfterEndItWithCode3) {
    World world;
    world.statements = "forceintel\nallow 2:all - 1:all\n";
    make_dirs(world.path("OUTNET"));
    const std::string errors = "): bad configuration statement\n";
    write_message(world.netmail(), 2, routed_msg(280, 2, 280, 3, kludge("INTL 2:280/3 2:280/2") + "Hi\r", 0x0009));
    RunResult take = kesplink(world, {"take"});
    EXPECT_EQ(take.exit_code, 3);
    EXPECT_EQ(take.out, "taken: 2.msg, tossed mail now unsent\n");
    EXPECT_NE(take.err.find(errors), std::string::npos) << take.err;
    EXPECT_NE(take.err.find("): unexpected character (0x2d)\n"), std::string::npos) << take.err;
    EXPECT_EQ(take.err.substr(take.err.rfind("kesplink")), "kesplink: KESP.CFG has 2 errors (above); the step was done\n");

    ASSERT_EQ(world.run().exit_code, 0);
    RunResult hand = kesplink(world, {"hand", "C:\\OUTNET"});
    EXPECT_EQ(hand.exit_code, 3);
    EXPECT_EQ(hand.out, "handed: 2.msg -> " + world.path("OUTNET") + "/2.msg\n");

    write_message(world.netmail(), 3, routed_msg(280, 2, 280, 3, "Hi\r"));
    ASSERT_EQ(world.run().exit_code, 0);
    std::filesystem::remove_all(world.path("OUTNET"));
    write_file(world.path("OUTNET"), "a file where the folder should be");
    RunResult retry = kesplink(world, {"hand", "C:\\OUTNET"});
    EXPECT_EQ(retry.exit_code, 1);
    EXPECT_EQ(retry.err.find("the step was done"), std::string::npos) << retry.err;
}

// kesplink and kespq read the configuration as kesp does and end as kesp ends: with the
// notes on where kesp.cfg was looked for and on a drive without its KESP_DRIVE_
// variable, after the error that ended them. kesplink, which writes, also warns as root.
TEST(Kesplink, ClosingNotesAsKespAndTheRootWarning) {
    TempDir dir;
    std::string dos = "C:" + dir.path;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    write_file(dir.file("NODELIST.TXT"), default_nodelist());
    write_file(dir.file("unmapped.cfg"), "node 2:280/1\nnetpath " + dos + "\\absent\nidxpath " + dos +
                                             "\nnodelist " + dos + "\\NODELIST.TXT\n");
    const std::string searched = "kesp.cfg was looked for in " + dir.path +
                                 " (the current folder; PATH is not set); name the file with -c<file>, or its "
                                 "folder with KESP\n";
    std::string shown = dos;   // the folder paths are kept in capitals
    std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string drive = "Drive C: stands for / (KESP_DRIVE_C is not set), so " + shown + "\\ABSENT is " +
                              dir.path + "/ABSENT; if the node's files are in another folder, set KESP_DRIVE_C to "
                              "it, as in KESP_DRIVE_C=/srv/fido\n";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string note;   // the last lines of standard error
    };
    const Case cases[] = {
        {KESPLINK_BINARY, {"take"}, "Error: No configuration file !\n" + searched},
        {KESPQ_BINARY, {"2:280/1"}, "Error: No configuration file !\n" + searched},
        {KESPQ_BINARY, {"--config"}, searched},
        {KESPLINK_BINARY, {"-cunmapped.cfg", "take"}, drive},
        {KESPQ_BINARY, {"-cunmapped.cfg", "2:280/1"}, drive},
        {KESPQ_BINARY, {"-cunmapped.cfg", "--config"}, drive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
        RunResult run = run_program(c.program, c.args, dir.path);
        ASSERT_GE(run.err.size(), c.note.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.note.size()), c.note) << run.err;
        EXPECT_EQ(run.err.find(c.note), run.err.size() - c.note.size()) << "shown twice:\n" << run.err;
        EXPECT_EQ(run.err.find("rror: yylex"), std::string::npos) << run.err;
    }

    if (::geteuid() != 0) GTEST_SKIP() << "needs root: run the tests as root (CI does) to check the warning";
    const std::string warning = "Warning: kesplink runs as root: the files it creates will be root's, and root "
                                "writes even to read-only (locked) messages; run it as the node's own user\n";
    RunResult as_root = run_program(KESPLINK_BINARY, {"take"}, dir.path, {{"KESP_AS_ROOT", ""}});
    EXPECT_EQ(as_root.err.rfind(warning, 0), 0u) << as_root.err;
    RunResult help = run_program(KESPLINK_BINARY, {"--help"}, dir.path, {{"KESP_AS_ROOT", ""}});
    EXPECT_EQ(help.err, "");
    RunResult allowed = run_program(KESPLINK_BINARY, {"take"}, dir.path, {{"KESP_AS_ROOT", "yes"}});
    EXPECT_EQ(allowed.err.find("Warning"), std::string::npos) << allowed.err;
}
