// The example node of example/ run by its demo script, as `make demo` runs it: every
// message shows one behaviour, and this test holds each to its outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

constexpr std::uint16_t CRASH = 0x0002, SENT = 0x0008, FILE_ATTACHED = 0x0010,
                        KILL_SENT = 0x0080, LOCAL = 0x0100, FILE_REQUEST = 0x0800;

const std::string example_dir = std::string(KESP_SOURCE_DIR) + "/example";

// Checks only that the name exists in a PATH folder, not that it can be executed. For "/a:/b"
// start goes 0, 3 and then 6, which is past the size 5 and ends the loop. An empty entry, or an
// empty or unset PATH, makes the lookup relative to the current folder.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (fs::exists(fs::path(dirs.substr(start, end - start)) / program)) return true;
        start = end + 1;
    }
    return false;
}

// The scripts look python3 up through PATH, so the test's own value is handed on, with a fallback
// because getenv gives null for an unset variable.
std::map<std::string, std::string> script_env() {
    const char* path = std::getenv("PATH");
    return {{"PATH", path ? path : "/usr/bin:/bin"}};
}

// The map sorts by name, so two snapshots of a folder compare equal whatever order the directory
// iterator gives.
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

// Reads the owner's write bit instead of trying a write, which would succeed for root even on a
// read-only file.
bool read_only(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The runs a log holds: each starts with its line of dashes.
std::size_t count_runs(const std::string& log) {
    std::size_t runs = 0;
    // The two spaces tie each match to the end of the dashes: a row of 12 dashes matches at its
    // third dash only and so counts as one run.
    for (std::size_t at = log.find("----------  "); at != std::string::npos; at = log.find("----------  ", at + 1))
        ++runs;
    return runs;
}

// The demo runs once for the suite and the tests share the node it leaves. Two tests run kesp on
// that node again, which adds runs to KESP.LOG, so a test must not count on being the first or the
// last to read it. The original messages are kept apart in a second folder for comparison.
class ExampleNode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves demo null, which SetUp turns into a skip of each test.
        if (!fs::exists("/bin/bash") || !on_path("python3")) return;
        tmp = new TempDir;
        node = tmp->file("node");
        original = tmp->file("original");
        // The messages as they are before the run, written by the same generator.
        run_program("/bin/bash", {"-c", "python3 '" + example_dir + "/make_messages.py' '" +
                                            original + "'"},
                    tmp->path, script_env());
        demo = new RunResult(run_program(
            "/bin/bash", {example_dir + "/demo.sh", kesp_binary(), node}, tmp->path, script_env()));
    }
    // Both pointers may still be null here, which delete accepts. They are cleared so that a suite
    // repeated in the same process can't read a freed result.
    static void TearDownTestSuite() {
        delete demo;
        delete tmp;
        demo = nullptr;
        tmp = nullptr;
    }
    void SetUp() override {
        if (!demo) GTEST_SKIP() << "needs /bin/bash and python3";
        ASSERT_EQ(demo->exit_code, 0) << demo->out << demo->err;
    }

    static ParsedMsg netmail(unsigned number) {
        return read_message(node + "/NETMAIL/" + std::to_string(number) + ".msg");
    }
    static std::string netmail_bytes(unsigned number) {
        return read_file(node + "/NETMAIL/" + std::to_string(number) + ".msg");
    }
    // Byte comparisons with the node rely on the generator writing the same bytes each time it
    // runs.
    static std::string original_bytes(unsigned number) {
        return read_file(original + "/NETMAIL/" + std::to_string(number) + ".msg");
    }

    static inline TempDir* tmp = nullptr;
    static inline RunResult* demo = nullptr;
    static inline std::string node, original;
};

TEST_F(ExampleNode, LogShowsEveryAction) {
    const std::string log = read_file(node + "/KESP.LOG");
    // The number after # is the message's file number. The last entry adds up: 12 processed and 2
    // skipped make the 14 messages, and the 9 errors match the nine copies the BADMAIL test
    // expects.
    for (const char* line : {
             "Including nodelist 'C:\\NODELIST\\NODELIST.250' in domain 'fidonet'",
             "Including pointlist 'C:\\NODELIST\\POINTS.250'",
             "#2 - Returned to \"Fred Friend\" as undeliverable, unknown node",
             "#3 - Returned, unknown user \"Zed Unknown\"",
             "#4 - Warning to \"Fred Friend\", routed crash mail",
             "#5 - Returned to \"Tina Third\", routed file request",
             "#6 - Warning to \"Sam Sender\", routed file attach",
             "#7 - Recipient warned as questionable origin",
             "To: Anne Arbor (1:100/2@fidonet via 2:2/1@fidonet)",
             "#8 - Warning to \"Fred Friend\", zone gating",
             "#9 - Route error detected, message locked",
             "#11 - fixed brain damaged MSGID <2:9280/5> -> <2:280/1.5@fidonet> ",
             "#13 - Recipient warned as node down",
             "Re: C:\\OUTBOX\\RECIPES.ZIP (File Attach)",
             "Processed: 12 Skipped: 2 Error: 9",
         })
        EXPECT_TRUE(contains(log, line)) << line;
    // The Sent message and the one already carrying our Via line are not logged.
    EXPECT_FALSE(contains(log, "#10 - ")) << log;
    EXPECT_FALSE(contains(log, "#12 - ")) << log;
    // The messages come in the order of their numbers, 2.msg before 11.msg.
    std::vector<unsigned> order;
    for (std::size_t at = log.find("  #"); at != std::string::npos; at = log.find("  #", at + 1)) {
        // Other log lines carry a # too, so only those with " - Fr: " before the line ends are
        // taken. For "  #11 - Fr: " at offset 0 dash is 5, and the 2 characters from offset 3 give
        // 11. On a last line without a newline find returns npos, which is larger than dash, so it
        // still counts.
        const std::size_t dash = log.find(" - Fr: ", at);
        if (dash != std::string::npos && log.find('\n', at) > dash)
            order.push_back(static_cast<unsigned>(std::stoul(log.substr(at + 3, dash - at - 3))));
    }
    EXPECT_EQ(order, (std::vector<unsigned>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 14}));
}

TEST_F(ExampleNode, MessagesTravelOnRepaired) {
    const std::string via = "\x01Via Kesp+ 2:280/1@fidonet, ";
    struct Case {
        unsigned number;
        std::uint16_t attrs_set, attrs_clear;
        std::vector<std::string> kludges;   // leading kludge lines, in order
        std::string tail;                   // in the text, before our Via line
    };
    // A hex escape takes in every hex digit after it, so "\x01" is closed before Crash and File:
    // joined, \x01C would be the single character 0x1c. Unknown, Zone and Uncertain begin with no
    // hex digit and need no split.
    const Case cases[] = {
        {1, LOCAL, 0, {"INTL 2:280/2 2:280/1", "MSGID: 2:280/1 3b98a001", "PID: GoldED 2.50"}, ""},
        {4, 0, CRASH, {"INTL 2:280/3 2:280/2", "MSGID: 2:280/2 3b98a004", "PID: GoldED 2.50"},
         "\r\x01" "Crash attribute stripped at 2:280/1@fidonet"},
        {6, 0, FILE_ATTACHED, {"INTL 2:280/4 2:281/1", "MSGID: 2:281/1 3b98a006"},
         "\r\x01" "File attach stripped at 2:280/1@fidonet"},
        {7, 0, KILL_SENT, {"INTL 2:280/2 2:280/77"}, "\r\x01Unknown origin at 2:280/1@fidonet"},
        {8, 0, 0, {"INTL 1:100/2 2:280/2", "MSGID: 2:280/2 3b98a008", "PID: GoldED 2.50"},
         "\r\x01Zone gated at 2:280/1@fidonet"},
        {11, 0, 0, {"INTL 2:280/2 2:280/1", "FMPT 5", "MSGID: 2:280/1.5@fidonet 3b98a00b",
                    "PID: GoldED 2.50"}, ""},
        {13, 0, 0, {"INTL 2:280/2 2:280/40", "MSGID: 2:280/40 3b98a00d"},
         "\r\x01Uncertain origin at 2:280/1@fidonet"},
        {14, FILE_ATTACHED, 0, {"INTL 2:280/4 2:280/3", "MSGID: 2:280/3 3b98a00e"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.number));
        const ParsedMsg msg = netmail(c.number);
        const ParsedMsg before = parse_message(original_bytes(c.number));
        ASSERT_TRUE(msg.has_header);
        EXPECT_TRUE(msg.ends_with_single_nul);
        // A zero mask makes this check or the next one pass, so a row names only the bits it cares
        // about.
        EXPECT_EQ(msg.attribute & c.attrs_set, c.attrs_set);
        EXPECT_EQ(msg.attribute & c.attrs_clear, 0);
        EXPECT_EQ(msg.kludges, c.kludges);
        EXPECT_EQ(msg.from_user, before.from_user);
        EXPECT_EQ(msg.to_user, before.to_user);
        // The last match is taken, and the \r in front makes it begin a line. The tail must end
        // exactly at this position, so nothing may stand between it and our Via line.
        const std::size_t at = msg.text.rfind("\r" + via);
        ASSERT_NE(at, std::string::npos) << escaped(msg.text);
        if (!c.tail.empty()) {
            EXPECT_EQ(msg.text.substr(at - c.tail.size(), c.tail.size()), c.tail);
        }
    }
    // The point-net origin now comes from our node; the zone-gated message goes to the gate.
    EXPECT_EQ(netmail(11).orig_net, 280);
    // The origin 2:9280/5 became point 5 of 2:280/1: the header takes the node, and the point
    // number is carried by the FMPT kludge checked above.
    EXPECT_EQ(netmail(11).orig_node, 1);
    // The INTL kludge checked above still holds the final address 1:100/2; only the header names
    // the gate, 2:2/1.
    EXPECT_EQ(netmail(8).dest_net, 2);
    EXPECT_EQ(netmail(8).dest_node, 1);
    // The warnings inside messages 7 and 13, with their variables filled in.
    EXPECT_TRUE(contains(netmail(7).text, "The sender of this message, Mystery Man at 2:280/77, "
                                          "is not in the nodelist."));
    EXPECT_TRUE(contains(netmail(13).text, "node down in NODELIST.250."));
}

TEST_F(ExampleNode, ReturnsAndWarningsGoToTheSenders) {
    struct Case {
        unsigned number;
        std::string to_user;
        std::uint16_t dest_net, dest_node;
        std::string reply;       // the REPLY kludge: the MSGID of the message returned
        std::string text;        // a piece of the filled warning text
    };
    // Messages 2, 3 and 5 are turned round in their own files; 4, 6 and 8 travel on, and the
    // warnings to their senders take new numbers. The REPLY line shows the pairing: 15.msg answers
    // 3b98a004, the MSGID of message 4.
    const Case cases[] = {
        {2, "Fred Friend", 280, 2, "REPLY: 2:280/2 3b98a002",
         "your message to Ivan Nowhere at 2:280/99 could not be delivered:"},
        {3, "Sam Sender", 281, 1, "REPLY: 2:281/1 3b98a003", "there is nobody called Zed Unknown"},
        {5, "Tina Third", 280, 3, "REPLY: 2:280/3 3b98a005", "file requests cannot be routed"},
        // New warning files after the last message of the folder, in work-list order.
        {15, "Fred Friend", 280, 2, "REPLY: 2:280/2 3b98a004", "does not route crash mail"},
        {16, "Sam Sender", 281, 1, "REPLY: 2:281/1 3b98a006", "does not carry files"},
        {17, "Fred Friend", 280, 2, "REPLY: 2:280/2 3b98a008", "was incorrectly zone-gated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.number));
        const ParsedMsg msg = netmail(c.number);
        ASSERT_TRUE(msg.has_header);
        EXPECT_EQ(msg.from_user, "Joe Sysop");
        EXPECT_EQ(msg.to_user, c.to_user);
        EXPECT_EQ(msg.orig_net, 280);
        EXPECT_EQ(msg.orig_node, 1);
        EXPECT_EQ(msg.dest_net, c.dest_net);
        EXPECT_EQ(msg.dest_node, c.dest_node);
        EXPECT_NE(msg.attribute & LOCAL, 0);
        ASSERT_GE(msg.kludges.size(), 3u);
        // With position 0 rfind is a prefix test; the serial after the address is left open.
        EXPECT_EQ(msg.kludges[0].rfind("MSGID: 2:280/1@fidonet ", 0), 0u);
        EXPECT_EQ(msg.kludges[1], c.reply);
        EXPECT_EQ(msg.kludges[2], "PID: Kesp 1.44+");
        EXPECT_TRUE(contains(msg.text, c.text)) << escaped(msg.text);
        EXPECT_TRUE(contains(msg.text, "\r\x01Message returned by 2:280/1@fidonet\r\x01Via Kesp+"));
    }
    // Three warnings follow the 14 messages, so 17 is the last number: the warnings for 7 and 13
    // went into those messages, and 9 was locked without a new file.
    EXPECT_FALSE(path_exists(node + "/NETMAIL/18.msg"));
    // The file request lost its FileRequest bit on the way back.
    EXPECT_EQ(netmail(5).attribute & FILE_REQUEST, 0);
}

TEST_F(ExampleNode, MessagesLeftAloneAndLocked) {
    // Sent, and already carrying our Via line: byte for byte as they came.
    EXPECT_EQ(netmail_bytes(10), original_bytes(10));
    EXPECT_EQ(netmail_bytes(12), original_bytes(12));
    // Confirms that message 10 does cover the Sent case, which equal bytes alone would not show.
    EXPECT_NE(netmail(10).attribute & SENT, 0);
    // The loop: locked for the sysop.
    const ParsedMsg loop = netmail(9);
    EXPECT_TRUE(read_only(node + "/NETMAIL/9.msg"));
    EXPECT_EQ(loop.kludges,
              (std::vector<std::string>{"INTL 2:281/1 2:280/3", "MSGID: 2:280/3 3b98a009",
                                        "FLAGS LOK"}));
    EXPECT_TRUE(contains(loop.text, "\r\x01Route error detected at 2:280/1@fidonet\r\x01Via Kesp+"));
    for (unsigned number : {1u, 2u, 4u, 7u, 14u, 15u})
        EXPECT_FALSE(read_only(node + "/NETMAIL/" + std::to_string(number) + ".msg")) << number;
}

TEST_F(ExampleNode, BadMailHoldsTheProblemMessagesAsTheyCame) {
    const auto copies = folder_bytes(node + "/BADMAIL");
    ASSERT_EQ(copies.size(), 9u);
    // Work-list order is the folder's natural name order: 2.msg ... 9.msg, then 13.msg.
    const unsigned sources[] = {2, 3, 4, 5, 6, 7, 8, 9, 13};
    for (unsigned i = 0; i < 9; ++i) {
        SCOPED_TRACE("copy " + std::to_string(i + 1));
        // Copies are numbered from 1 in the order of sources, so 1.msg holds message 2 and 9.msg
        // holds message 13.
        const std::string copy = read_file(node + "/BADMAIL/" + std::to_string(i + 1) + ".msg");
        // The copy is held against the original, because the message in NETMAIL has since been
        // changed; message 4, for one, has lost its Crash bit there but keeps it in its copy.
        const ParsedMsg source = parse_message(original_bytes(sources[i]));
        const ParsedMsg got = parse_message(copy);
        EXPECT_EQ(got.from_user, source.from_user);
        EXPECT_EQ(got.subject, source.subject);
        EXPECT_EQ(got.attribute, source.attribute | 0x0001);   // Private set when read
        // The length 3 is given because the NUL in the literal would otherwise end the string
        // after \r\n.
        EXPECT_EQ(copy.substr(copy.size() - 3), std::string("\r\n\0", 3));
    }
}

// A demo whose node is kept says where, and the command it shows runs kesp on it again.
TEST_F(ExampleNode, KeptNodeAndTheCommandToRunItAgain) {
    EXPECT_TRUE(contains(demo->out, "-- The node stays in " + node + ";")) << demo->out;
    const std::size_t at = demo->out.find("\n    cd '");
    ASSERT_NE(at, std::string::npos) << demo->out;
    // Skips the newline and four spaces, 5 characters, and stops before the next newline: with at
    // = 100 and the next newline at 160 it takes 55 characters from 105.
    const std::string command = demo->out.substr(at + 5, demo->out.find('\n', at + 1) - at - 5);
    // Counted before and after, not against a fixed number, since another test also adds a run to
    // this log.
    const std::size_t runs = count_runs(read_file(node + "/KESP.LOG"));
    const RunResult again = run_program("/bin/bash", {"-c", command}, tmp->path, script_env());
    EXPECT_EQ(again.exit_code, 0) << command << "\n" << again.err;
    EXPECT_EQ(count_runs(read_file(node + "/KESP.LOG")), runs + 1) << command;
}

TEST_F(ExampleNode, AnotherRunWithoutNewMailChangesNothing) {
    const auto netmail_before = folder_bytes(node + "/NETMAIL");
    const auto badmail_before = folder_bytes(node + "/BADMAIL");
    const RunResult again =
        run_program(kesp_binary(), {"-rC:\\RA"}, node,
                    {{"KESP_DRIVE_C", node}, {"KESP", "C:\\"}});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    // Not const, because the lookup below uses operator[]; a file that has vanished yields an
    // empty string there and so differs from the bytes it had.
    auto netmail_after = folder_bytes(node + "/NETMAIL");
    EXPECT_EQ(netmail_after.size(), netmail_before.size());
    for (const auto& [name, bytes] : netmail_before) {
        // A completed pass renews the marker, so its contents are left out, though it still counts
        // in the sizes above.
        if (name == "kesp.mrk") continue;
        EXPECT_EQ(netmail_after[name], bytes) << name;
    }
    EXPECT_EQ(folder_bytes(node + "/BADMAIL"), badmail_before);
    const std::string log = read_file(node + "/KESP.LOG");
    // Looks at the last run alone: a # after its dashes would mean that a message was logged.
    EXPECT_FALSE(contains(log.substr(log.rfind("----------")), "#")) << log;
}

} // namespace
