// The zone and point words of the header (bytes 176-183) in whole kesp runs: kept in
// step with the addresses where they held them, left alone where they held anything
// else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

// Destination zone, origin zone, destination point, origin point, little-endian.
std::string words(unsigned dest_zone, unsigned orig_zone, unsigned dest_point, unsigned orig_point) {
    std::string bytes(8, '\0');
    put_u16(bytes, 0, static_cast<std::uint16_t>(dest_zone));
    put_u16(bytes, 2, static_cast<std::uint16_t>(orig_zone));
    put_u16(bytes, 4, static_cast<std::uint16_t>(dest_point));
    put_u16(bytes, 6, static_cast<std::uint16_t>(orig_point));
    return bytes;
}

struct WordsCase {
    const char* name;
    std::string statements;
    const char* warning;          // the warning text the case needs
    std::uint16_t orig_net, orig_node, dest_node, attribute;
    std::string text;
    std::string fill;             // as stored
    const char* file;             // the file looked at after the run
    std::string expected;         // its fill bytes
};

} // namespace

TEST(AddressWords, FollowTheAddressesWrittenWhereTheyHeldThem) {
    const std::string from_point = kludge("INTL 2:280/99 2:280/2") + kludge("FMPT 7") + "Hi\r";
    const std::string crash_from_point = kludge("INTL 2:280/3 2:280/2") + kludge("FMPT 7") + "Hi\r";
    const WordsCase cases[] = {
        // Returned to the point that sent it: the point is now the destination's.
        {"return, tosser's words", "", "bad_destination", 280, 2, 99, 0, from_point,
         words(2, 2, 0, 7), "1.msg", words(2, 2, 7, 0)},
        {"return, zero words stay zero", "", "bad_destination", 280, 2, 99, 0, from_point,
         words(0, 0, 0, 0), "1.msg", words(0, 0, 0, 0)},
        {"return, other data carried", "", "bad_destination", 280, 2, 99, 0, from_point,
         "ABCDEFGH", "1.msg", "ABCDEFGH"},
        // A point-net origin is rewritten as the point 2:280/1.5.
        {"rewrite with a point found", "pointnet 2:9999\n", nullptr, 9999, 5, 3, 0, "Hi\r",
         words(2, 2, 0, 0), "1.msg", words(2, 2, 0, 5)},
        // Routed crash from a point: the message travels on with its addresses, and the
        // warning goes to the point's boss, from this node.
        {"routed crash, the message", "", "routed_crash", 280, 2, 3, 0x0002, crash_from_point,
         words(2, 2, 0, 7), "1.msg", words(2, 2, 0, 7)},
        {"routed crash, the warning", "", "routed_crash", 280, 2, 3, 0x0002, crash_from_point,
         words(2, 2, 0, 7), "2.msg", words(2, 2, 0, 0)},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.statements = c.statements;
        if (c.warning) world.warning(c.warning, {"$DIAG"});
        StoredMsg msg = routed_msg(c.orig_net, c.orig_node, 280, c.dest_node, c.text, c.attribute);
        msg.fill = c.fill;
        write_message(world.netmail(), 1, msg);
        RunResult run = world.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ParsedMsg out = read_message(world.netmail_file(c.file));
        ASSERT_TRUE(out.has_header);
        EXPECT_EQ(escaped(out.fill), escaped(c.expected));
    }
}
