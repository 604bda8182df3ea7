// Address resolution and returns seen from a whole kesp run: a kesp.cfg, a nodelist
// and messages written byte by byte, the rewritten files compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

StoredMsg plain(std::uint16_t orig_net, std::uint16_t orig_node, const std::string& text) {
    StoredMsg msg = routed_msg(orig_net, orig_node, 280, 3, text);
    msg.from_user = "Ann Second";
    msg.to_user = "Tom Third";
    return msg;
}

} // namespace

// A message from the point net 2:9999 goes out as from the point 2:280/1.5, with an
// INTL that names the boss, whether or not it came with an INTL of its own.
TEST(ResolveRun, PointNetOriginRewrittenWithTheBossInTheIntl) {
    World world;
    world.statements = "pointnet 2:9999\n";
    StoredMsg with_intl = plain(9999, 5, kludge("INTL 2:280/3 2:9999/5") + "Hello\r");
    StoredMsg without_intl = plain(9999, 5, "Hello\r");
    write_message(world.netmail(), 1, with_intl);
    write_message(world.netmail(), 2, without_intl);
    RunResult run = world.run({"-f"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    StoredMsg expected = without_intl;
    expected.attribute = 0x0001;
    expected.orig_net = 280;
    expected.orig_node = 1;
    expected.text = kludge("INTL 2:280/3 2:280/1") + kludge("FMPT 5") + "Hello" +
                    world.via_end("2:280/1");
    expected.terminating_nul = false;   // via_end carries it
    for (const char* name : {"1.msg", "2.msg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(escaped(read_file(world.netmail_file(name))), escaped(message_bytes(expected)));
    }
}

// Mail to an unlisted node comes back to its sender from the aka of its zone, with the
// warning text filled in and the source quoted.
TEST(ResolveRun, ReturnedMessageByteForByte) {
    World world;
    world.warning("bad_destination", {"Your mail to $TOADDR ($TOUSER)", "was returned:|",
                                      "$DIAG.", "", "-- $MYADDR"});
    StoredMsg msg = plain(280, 2, kludge("MSGID: 2:280/2 0badcafe") + "Hi there\r");
    msg.dest_node = 99;
    write_message(world.netmail(), 1, msg);
    RunResult run = world.run({"-f"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    StoredMsg expected = msg;
    expected.from_user = "Joe Sysop";
    expected.to_user = "Ann Second";
    expected.dest_net = 280;
    expected.dest_node = 2;
    expected.orig_net = 280;
    expected.orig_node = 1;
    expected.attribute = 0x0101;
    expected.text = kludge("MSGID: 2:280/1 b9aca00X") +
                    kludge("REPLY: 2:280/2 0badcafe") + kludge("PID: Kesp 1.44+") +
                    "Your mail to 2:280/99 (Tom Third) \x8dwas returned:\r"
                    "destination node unknown in NODELIST.TXT.\r"
                    "\r"
                    "-- 2:280/1\r"
                    "Hi there"
                    "\r\x01Message returned by 2:280/1" +
                    world.via_end("2:280/1");
    expected.terminating_nul = false;
    EXPECT_EQ(escaped(mask_serials(read_file(world.netmail_file("1.msg")))),
              escaped(message_bytes(expected)));
}

// A bad-mail folder that cannot take the copy (a file stands where it should be): shown
// and logged once, each message without its copy logged, and the messages are still
// returned.
TEST(ResolveRun, BadMailCopyThatCannotBeCreatedIsReported) {
    World world;
    world.statements = "badpath C:\\BLOCKED\n";
    write_file(world.path("BLOCKED"), "not a folder");
    world.warning("bad_destination", {"Returned: $DIAG"});
    StoredMsg msg = plain(280, 2, "Hi there\r");
    msg.dest_node = 99;
    write_message(world.netmail(), 1, msg);
    write_message(world.netmail(), 2, msg);
    RunResult run = world.run({"-f"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "Error: Can't use bad-mail folder C:\\BLOCKED: Not a directory\n");
    std::vector<std::string> log = world.log_lines();
    EXPECT_EQ(std::count(log.begin(), log.end(), "! Can't use bad-mail folder C:\\BLOCKED: Not a directory"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "! #1 - No bad-mail copy made"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "! #2 - No bad-mail copy made"), 1);
    EXPECT_EQ(read_file(world.path("BLOCKED")), "not a folder");
    EXPECT_EQ(read_message(world.netmail_file("1.msg")).to_user, "Ann Second");
    EXPECT_EQ(read_message(world.netmail_file("2.msg")).to_user, "Ann Second");
}
