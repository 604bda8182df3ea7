// kesplink on a JAM netmail area: take makes what the tosser just stored unsent, kesp
// handles it, hand writes what kesp passed on into the tosser's folder as "*.msg" files
// and marks the JAM message Sent; mail for this node and locked mail stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msg/jam_base.hpp"
#include "support/jam_lock.hpp"
#include "support/jam_world.hpp"
#include "support/support.hpp"

using namespace kesp_test;

namespace {

constexpr std::uint32_t SENT = JAM_TEST_SENT;
constexpr std::uint32_t LOCKED = 0x40000000;
constexpr std::uint32_t KILL_SENT = 0x20;

RunResult kesplink(JamWorld& world, const std::vector<std::string>& args) {
    world.write_files();
    std::vector<std::string> all{"-cC:\\JAM.CFG"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(KESPLINK_BINARY, all, world.root.path,
                       {{"KESP_DRIVE_C", world.root.path}, {"KESP_CLOCK", std::to_string(world.clock)}});
}

std::vector<std::uint32_t> attributes(const JamWorld& world) {
    const JamTestFiles files = world.files();
    std::vector<std::uint32_t> out;
    for (const JamTestIndex& r : jam_test_index(files.jdx)) out.push_back(jam_test_u32(files.jhr, r.header_offset + 52));
    return out;
}

// As crashmail stores netmail it tosses: Private, Sent, netmail.
JamTestMessage tossed(const std::string& dest, const std::string& text, std::uint32_t more = 0) {
    JamTestMessage m = jam_netmail("Alice", "2:280/2", "Bob", dest, "Hi", text, {{4, "2:280/2 0000abcd"}});
    m.attribute = JAM_TEST_PRIVATE | SENT | JAM_TEST_TYPENET | more;
    return m;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(JamKesplink, TheCycleTakesHandlesAndHandsOnce) {
    JamWorld world;
    world.statements = "forceintl\n";
    make_dirs(world.path("OUTNET"));
    JamTestBase base;
    JamTestMessage local_sent = tossed("2:280/3", "Packed before.\r");
    local_sent.attribute |= JAM_TEST_LOCAL;
    base.messages = {
        tossed("2:280/3", "Transit.\r"),                 // 1: taken, handled, handed
        tossed("2:280/1", "For the sysop here.\r"),      // 2: taken, handled, stays
        tossed("2:280/3", "Locked.\r", LOCKED),          // 3: left alone throughout
        local_sent,                                      // 4: local and sent: not taken
        tossed("2:280/4", "Kill when sent.\r", KILL_SENT),   // 5: handed, then deleted
    };
    world.store(base);

    RunResult take = kesplink(world, {"take"});
    ASSERT_EQ(take.exit_code, 0) << take.err;
    EXPECT_EQ(take.out, "taken: NETMAIL #1, tossed mail now unsent\ntaken: NETMAIL #2, tossed mail now unsent\n"
                        "taken: NETMAIL #5, tossed mail now unsent\n");
    std::vector<std::uint32_t> a = attributes(world);
    EXPECT_FALSE(a[0] & SENT);
    EXPECT_TRUE(a[2] & SENT);
    EXPECT_TRUE(a[3] & SENT);

    RunResult kesp = world.run();
    ASSERT_EQ(kesp.exit_code, 0) << kesp.err;

    RunResult hand = kesplink(world, {"hand", "C:\\OUTNET"});
    ASSERT_EQ(hand.exit_code, 0) << hand.err;
    EXPECT_EQ(hand.out, "handed: NETMAIL #1 -> " + world.path("OUTNET") + "/2.msg\nhanded: NETMAIL #5 -> " +
                            world.path("OUTNET") + "/3.msg\n");
    EXPECT_EQ(folder_names(world.path("OUTNET")), (std::vector<std::string>{"2.msg", "3.msg"}));
    // The copy is the stored form: Local, not Sent, the INTL rebuilt, kesp's Via line.
    const std::string copy = read_file(world.path("OUTNET/2.msg"));
    const std::uint16_t fts_attribute = static_cast<std::uint16_t>(static_cast<unsigned char>(copy[186]) |
                                                                   (static_cast<unsigned char>(copy[187]) << 8));
    EXPECT_EQ(fts_attribute & 0x0108, 0x0100);
    EXPECT_NE(copy.find("\x01INTL 2:280/3 2:280/2\r"), std::string::npos);
    EXPECT_NE(copy.find("Transit.\r"), std::string::npos);
    EXPECT_NE(copy.find("\x01Via Kesp+ 2:280/1"), std::string::npos);
    a = attributes(world);
    EXPECT_TRUE(a[0] & SENT);
    EXPECT_FALSE(a[1] & SENT);   // mail for this node stays for its readers
    EXPECT_TRUE(a[4] & SENT);
    EXPECT_TRUE(a[4] & JAM_TEST_DELETED);

    // Handed once: the next cycle hands nothing again.
    hand = kesplink(world, {"hand", "C:\\OUTNET"});
    ASSERT_EQ(hand.exit_code, 0) << hand.err;
    EXPECT_EQ(hand.out, "");
    take = kesplink(world, {"take"});
    EXPECT_EQ(take.out, "");
}

// A base locked by another program: take changes nothing and asks for the next cycle.
TEST(JamKesplink, LockedBaseWaitsForTheNextCycle) {
    JamWorld world;
    JamTestBase base;
    base.messages = {tossed("2:280/3", "Transit.\r")};
    world.store(base);
    const std::string before = read_file(world.base() + ".jhr");
    {
        JamLockHolder holder(world.base() + ".jhr");
        RunResult take = kesplink(world, {"take"});
        EXPECT_EQ(take.exit_code, 1);
        EXPECT_NE(take.err.find("NETMAIL #1"), std::string::npos) << take.err;
        EXPECT_EQ(read_file(world.base() + ".jhr"), before);
    }
    RunResult take = kesplink(world, {"take"});
    EXPECT_EQ(take.exit_code, 0) << take.err;
    EXPECT_FALSE(attributes(world)[0] & SENT);
}
