// kespq on a node whose netmail area is a JAM base: --config shows the area, its four
// files, what each is and whether kesp may write it; -m NUMBER dumps a message of the
// area with kesp's decision, reading the base only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "kespq/kespq_fixture.hpp"
#include "support/jam_world.hpp"

using namespace kesp_test;

namespace {

// Drives kespq against a stored JAM base and checks what it prints. Each test fills a JamTestBase
// with messages from the builder below, has the world store it, and first runs kesp itself so that
// the compiled nodelist exists before kespq is started. Both then read the report as text: one
// picks rows by their label, the other cuts the dump into slices per message. The shared world
// keeps the base on disk between runs, so a change to a file stays in force for the runs after it.
JamTestMessage transit(const std::string& dest) {
    JamTestMessage m = jam_netmail("Alice", "2:280/2", "Bob", dest, "Hi", "Hello.\r", {{4, "2:280/2 0000abcd"}});
    m.attribute = JAM_TEST_PRIVATE | JAM_TEST_TYPENET;
    return m;
}

// The world runs whatever program names, and with it empty it runs kesp. The helper therefore sets
// the kespq path for one run and clears it again, so that a later plain world.run() is a kesp run
// once more.
struct JamKespq : ::testing::Test {
    JamWorld world;
    RunResult kespq(const std::vector<std::string>& args) {
        world.program = kespq_binary();
        RunResult result = world.run(args);
        world.program.clear();
        return result;
    }
};

// The line of `out` that begins with `start` (after blanks), or "".
std::string line_of(const std::string& out, const std::string& start) {
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        // On a last line without a newline, end is npos and end - at is still larger than what is
        // left, so substr stops at the end of the text.
        std::string line = out.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return line;
        // Without this break, npos + 1 would wrap to 0 and the search would start again from the
        // top for ever.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

} // namespace

TEST_F(JamKespq, ConfigShowsTheAreaAndItsFiles) {
    JamTestBase base;
    base.messages = {transit("2:280/3"), transit("2:280/4")};
    world.store(base);
    ASSERT_EQ(world.run().exit_code, 0);   // compiles the list, handles both: position 2

    struct Case {
        const char* what;
        void (*change)(const JamWorld&);
        std::string jdt_verdict;   // the .jdt row's verdict, as it begins
        bool stops;
    };
    // The order matters, since the changes add up on one base: the second case takes the write
    // bits from the .jdt, the third gives them back before it moves the file and puts a link in
    // its place, and the fourth removes that link.
    const Case cases[] = {
        {"as kesp leaves it", [](const JamWorld&) {}, "bytes, writable", false},
        {"read-only by its mode bits", [](const JamWorld& w) { ::chmod((w.base() + ".jdt").c_str(), 0444); },
         "bytes, NOT WRITABLE", true},
        {"a symbolic link",
         [](const JamWorld& w) {
             ::chmod((w.base() + ".jdt").c_str(), 0644);
             ::rename((w.base() + ".jdt").c_str(), w.path("moved.jdt").c_str());
             ::symlink(w.path("moved.jdt").c_str(), (w.base() + ".jdt").c_str());
         },
         "A LINK: kesp refuses it", true},
        {"missing", [](const JamWorld& w) { ::unlink((w.base() + ".jdt").c_str()); }, "MISSING", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(world);
        RunResult r = kespq({"--config"});
        EXPECT_NE(line_of(r.out, "jampath").find("C:\\NETMAIL\\NETMAIL"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Netmail area: the JAM base C:\\NETMAIL\\NETMAIL"), std::string::npos) << r.out;
        const std::string jhr = line_of(r.out, "jhr");
        EXPECT_NE(jhr.find(world.base() + ".jhr"), std::string::npos) << r.out;
        // The changes touch the .jdt alone, so the .jhr row has to stay writable in all four
        // cases; a verdict spilling over from one row to another would show here.
        EXPECT_NE(jhr.find("bytes, writable"), std::string::npos) << jhr;
        EXPECT_NE(line_of(r.out, "jdt").find(c.jdt_verdict), std::string::npos) << r.out;
        EXPECT_NE(line_of(r.out, "jlr").find("bytes"), std::string::npos) << r.out;
        if (!c.stops) {
            EXPECT_NE(line_of(r.out, "base").find("2 index records (numbers 1 to 2), 2 active"), std::string::npos)
                << r.out;
            EXPECT_NE(line_of(r.out, "kesp's position").find("after message 2"), std::string::npos) << r.out;
        }
        // Checked in both directions: the stop notice has to appear for the three spoilt cases and
        // be absent for the first.
        EXPECT_EQ(r.out.find("kesp stops") != std::string::npos, c.stops) << r.out;
    }
}

TEST_F(JamKespq, DumpByNumberWithTheDecisionReadsOnly) {
    JamTestBase base;
    JamTestMessage sent = transit("2:280/3");
    sent.attribute |= JAM_TEST_SENT;
    // One message for each decision: the first is rewritten, the second has a destination reported
    // as unknown, and the third differs from the first by its Sent bit only.
    base.messages = {transit("2:280/3"), transit("2:280/77"), sent};
    world.warning("bad_destination", {"No such node."});
    world.store(base);
    ASSERT_EQ(world.run({"-n"}).exit_code, 0) << "compiling the list";
    world.store(base);   // the messages as they were
    // Taken after the second store and just before kespq starts, so a difference at the end can
    // come only from the dump and not from the kesp run above.
    const JamTestFiles before = world.files();

    RunResult r = kespq({"-m", "1", "2", "3", "9"});
    EXPECT_EQ(r.exit_code, 1) << r.err;   // message 9 is not there
    const std::string one = r.out.substr(0, r.out.find("Message " + world.base() + " #2"));
    EXPECT_NE(one.find("Message " + world.base() + " #1 (JAM, header"), std::string::npos) << r.out;
    EXPECT_NE(one.find("JAM subfields"), std::string::npos);
    EXPECT_NE(one.find("^AINTL 2:280/3 2:280/2"), std::string::npos) << one;
    EXPECT_NE(one.find("none: kesp rewrites it with its repairs and its Via line"), std::string::npos) << one;
    const std::string two = r.out.substr(r.out.find("#2 (JAM"));
    EXPECT_NE(two.find("UNKNOWN_DEST"), std::string::npos) << two;
    EXPECT_NE(r.out.find("Sent attribute set: left alone"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("#9: no such message in the area"), std::string::npos) << r.out;
    const JamTestFiles after = world.files();
    EXPECT_EQ(after.jhr, before.jhr);
    EXPECT_EQ(after.jdx, before.jdx);
    EXPECT_EQ(after.jdt, before.jdt);
}
