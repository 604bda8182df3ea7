// kespq -m: each message's dump against its golden text, and the netmail folder left
// exactly as it was.
//
// The golden texts are tests/data/kespq/dump_<N>.txt. After an intended change of the
// report, run the test with KESPQ_UPDATE_GOLDEN=1 to write them anew, and read the diff.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "host/files.hpp"
#include "kespq/kespq_fixture.hpp"
#include "support/msgfile.hpp"

namespace kesp_test {
namespace {

constexpr std::uint16_t PRIVATE = 0x0001, CRASH = 0x0002, SENT = 0x0008, KILL_SENT = 0x0080, LOCAL = 0x0100;

struct DumpCase {
    unsigned number;
    const char* what;
    StoredMsg msg;
};

std::vector<DumpCase> dump_cases() {
    std::vector<DumpCase> cases;
    {
        StoredMsg m = routed_msg(280, 2, 280, 1,
                             kludge("MSGID: 2:280/2 1a2b3c4d") + kludge("PID: Editor 1.0") +
                                 "Hello Joe,\r\n\tthis line has a tab, a soft CR\x8d" "and an umlaut \x84.\r" +
                                 kludge("Via 2:280/2, Sep  8 2001") + "\x7f",
                             PRIVATE | KILL_SENT);
        m.from_user = "Ann Second";
        m.to_user = "Joe Sysop";
        m.fill = std::string("\x02\x00\x01\x00\x00\x00\x05\x01", 8);  // orig point 0x0105
        cases.push_back({1, "a plain message with kludges and control characters", m});
    }
    cases.push_back({2, "to an unlisted node", routed_msg(280, 1, 280, 9, kludge("INTL 2:280/9 2:280/1") + "Are you there?\r", LOCAL)});
    cases.push_back({3, "from a Down node", routed_msg(280, 3, 280, 1, "Still here.\r")});
    cases.push_back({4, "from an unlisted point of an unlisted node, crash",
                     routed_msg(280, 77, 280, 2, kludge("INTL 2:280/2 2:280/77") + kludge("FMPT 3") + "Hi\r", CRASH)});
    cases.push_back({5, "already sent", routed_msg(280, 2, 280, 1, "Sent long ago.\r", SENT)});
    cases.push_back({6, "carrying this system's Via line",
                     routed_msg(280, 2, 280, 3, "Passed on.\r\x01Via Kesp+ 2:280/1@fidonet, Sep  8 2001 at 10:00\r")});
    {
        StoredMsg m = routed_msg(280, 1, 280, 1, kludge("TOPT 5") + "For my point.\r", LOCAL);
        m.to_user = "Pete Point";
        cases.push_back({7, "to an own point", m});
    }
    {
        DumpCase short_one{8, "shorter than a header", StoredMsg{}};
        cases.push_back(short_one);
    }
    {
        // The fill holds the words of the addresses as read (no INTL: zone 2 both ways);
        // kesp takes the origin's zone from the MSGID, and the words follow it.
        StoredMsg m = routed_msg(100, 2, 280, 1, kludge("MSGID: 1:100/2 0badcafe") + "From zone 1.\r");
        m.fill = std::string("\x02\x00\x02\x00\x00\x00\x00\x00", 8);
        cases.push_back({9, "from another zone without INTL, the words in the fill", m});
    }
    // Passed this system twice: the last of its Via lines is the message's own.
    cases.push_back({10, "carrying two Via lines of this system",
                     routed_msg(280, 2, 280, 3,
                                "Round again.\r\x01Via Kesp+ 2:280/1@fidonet, Sep  1 2001 at 10:00\r"
                                "\x01Via Other 2:280/3, Sep  2 2001\r"
                                "\x01Via Kesp+ 2:280/1@fidonet, Sep  8 2001 at 10:00\r")});
    return cases;
}

// Writes the messages into the netmail folder; 8.msg is cut short, 7.msg read-only.
void write_messages(KespqWorld& world) {
    for (const DumpCase& c : dump_cases()) {
        const std::string path = write_message(world.netmail(), c.number, c.msg);
        if (c.number == 8) write_file(path, message_bytes(c.msg).substr(0, 100));
    }
    ::chmod(world.netmail_file("7.msg").c_str(), 0444);
}

std::string golden_path(unsigned number) {
    return std::string(KESP_SOURCE_DIR) + "/tests/data/kespq/dump_" + std::to_string(number) + ".txt";
}

TEST(KespqDump, EachMessageAgainstItsGoldenText) {
    KespqWorld world;
    world.compile();
    write_messages(world);
    const bool update = std::getenv("KESPQ_UPDATE_GOLDEN") != nullptr;
    for (const DumpCase& c : dump_cases()) {
        SCOPED_TRACE(c.what);
        const std::string file = "NETMAIL/" + std::to_string(c.number) + ".msg";
        RunResult r = world.kespq({"-m", file});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        if (update) write_file(golden_path(c.number), r.out);
        EXPECT_EQ(r.out, read_file(golden_path(c.number)));
    }
}

TEST(KespqDump, NetmailFolderAndLogStayAsTheyWere) {
    KespqWorld world;
    world.compile();
    write_messages(world);
    world.age_netmail(3600);
    const std::string log = world.log();
    const std::map<std::string, FileState> before = folder_state(world.netmail());
    TempDir scratch;

    std::vector<std::string> args = {"-m"};
    for (const DumpCase& c : dump_cases()) args.push_back("C:\\NETMAIL\\" + std::to_string(c.number) + ".msg");
    RunResult r = world.kespq(args, {{"TMPDIR", scratch.path}});
    EXPECT_EQ(r.exit_code, 0) << r.err;

    EXPECT_EQ(folder_state(world.netmail()), before);
    EXPECT_EQ(world.log(), log);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "the temporary copies were left behind";
    // The dumps came out in the order asked, and the read-only one says so.
    EXPECT_LT(r.out.find("Message C:\\NETMAIL\\1.msg"), r.out.find("Message C:\\NETMAIL\\8.msg"));
    EXPECT_NE(r.out.find("Message C:\\NETMAIL\\7.msg (213 bytes, read-only)"), std::string::npos) << r.out;
}

// A file that cannot be dumped is named with its host path and the reason, a lock held
// by another program told from every other cause, and the others are dumped.
TEST(KespqDump, UnreadableFileGivesOneAndTheOthersAreDumped) {
    enum Put { MISSING, FIFO, LOCKED, NOT_READABLE };
    struct Case {
        const char* what;
        Put put;
        const char* file;     // the operand
        const char* report;   // its line (<C> the node's folder)
    };
    const Case cases[] = {
        {"missing", MISSING, "NETMAIL/99.msg", "NETMAIL/99.msg: can't read (NETMAIL/99.msg: No such file or directory)"},
        {"a FIFO", FIFO, "C:\\NETMAIL\\50.msg",
         "C:\\NETMAIL\\50.msg: can't read (<C>/NETMAIL/50.msg: not a regular file (FIFO))"},
        {"held by another program", LOCKED, "C:\\NETMAIL\\2.msg",
         "C:\\NETMAIL\\2.msg: can't read (<C>/NETMAIL/2.msg: locked by another program)"},
        {"not to be read", NOT_READABLE, "C:\\NETMAIL\\4.msg",
         "C:\\NETMAIL\\4.msg: can't read (<C>/NETMAIL/4.msg: Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KespqWorld world;
        world.compile();
        write_messages(world);
        kesp::HostFile lock;
        switch (c.put) {
        case MISSING: break;
        case FIFO: ASSERT_EQ(::mkfifo(world.netmail_file("50.msg").c_str(), 0666), 0); break;
        case LOCKED:
            ASSERT_TRUE(kesp::file_open_host(lock, world.netmail_file("2.msg"), kesp::OPEN_READ_WRITE,
                                             kesp::SHARE_DENY_ALL));
            break;
        case NOT_READABLE: world.limits.uid = unreadable_to_runs(world.root.path, world.netmail_file("4.msg")); break;
        }
        RunResult r = world.kespq({"-m", c.file, "NETMAIL/3.msg"});
        EXPECT_EQ(r.exit_code, 1);
        std::string report = c.report;
        if (const std::size_t at = report.find("<C>"); at != std::string::npos) report.replace(at, 3, world.root.path);
        EXPECT_EQ(r.out.rfind(report + "\n\nMessage NETMAIL/3.msg", 0), 0u) << r.out;
    }
}

} // namespace
} // namespace kesp_test

namespace kesp_test {
namespace {

// With -f the decision is that of "kesp -f": a message carrying this system's Via line
// is taken again instead of being left alone.
TEST(KespqDump, ReprocessFlagTakesAMessageWithOwnVia) {
    KespqWorld world;
    world.compile();
    write_messages(world);
    RunResult plain = world.kespq({"-m", "NETMAIL/6.msg"});
    EXPECT_NE(plain.out.find("left alone"), std::string::npos) << plain.out;
    RunResult again = world.kespq({"-f", "-m", "NETMAIL/6.msg"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out.find("left alone"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("  destination  2:280/3@fidonet\n"), std::string::npos) << again.out;
}

} // namespace
} // namespace kesp_test
