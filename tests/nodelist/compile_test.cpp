// Compiling small list files and looking their entries up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

// The first entry comes before any Zone line and is expected in the own net, as 2:2401/5. The
// second ,1 must not replace the first. The line ,bad has no number and gives no entry, and the
// byte 0x1A ends the list, so ,8 is not read.
const char* const NODELIST =
    ";A Test nodelist\r\n"
    ",5,Before_zone\r\n"
    "Zone,2,Europe\r\n"
    "Region,24,Germany\r\n"
    "Host,2401,Net\r\n"
    ",1,Sys\r\n"
    "Down,2,Gone\r\n"
    "Hold,3,Away\r\n"
    "Hub,100,Hub\r\n"
    "Pvt,101,Private\r\n"
    ",1,Again\r\n"
    "\r\n"
    "Zone,3,Africa\r\n"
    "Host,50,Net\r\n"
    ",7,Seven\r\n"
    ",bad\r\n"
    "\x1a"
    ",8,After_end\r\n";
// Ten entries from ,5 to the second ,1, then the blank line, then three in zone 3. The comment
// line and ,bad do not count.
const int NODELIST_ENTRIES = 14;  // the blank line and the second ,1 count too

// Only points under the own node 2:2401/10 are taken, whether its Boss line gives the zone or not.
// The malformed "Boss," ends the block before it, so ,7 belongs to no boss and is dropped.
const char* const POINTS =
    "Boss,2:2401/10\r\n"
    ",5,Own_point\r\n"
    "Boss,2:2401/1\r\n"
    ",6,Foreign\r\n"
    "Boss,\r\n"
    ",7,After_bad_boss\r\n"
    "Boss,2401/10\r\n"
    "Point,8,Again_own\r\n";
const int POINTS_ENTRIES = 2;

// Net 2401 with a node 1 is in the first list too. The row for 2:2401/1 must still give list 0 and
// no down flag.
const char* const OTHERNET =
    "Zone,5,Other\r\n"
    ",1,One\r\n"
    "Host,2401\r\n"
    "Down,1,Dup_of_list_0\r\n";
const int OTHERNET_ENTRIES = 4;

class CompileTest : public NodelistFixture {};

TEST_F(CompileTest, EntriesFlagsListsAndLinePositions) {
    add_list("NODELIST.TXT", NODELIST, LIST_NODELIST);
    add_list("POINTS.LST", POINTS, LIST_POINTLIST);
    add_list("OTHERNET.000", OTHERNET, LIST_NODELIST, std::string("othernet"), "OTHERNET");
    // Capturing has to start before upkeep, which prints the error. Just one line is expected, for
    // the "Boss," line; the bad line of the nodelist is passed over silently.
    testing::internal::CaptureStderr();
    upkeep();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Malformed bossnode in point list\n");
    EXPECT_EQ(nodes_processed, unsigned(NODELIST_ENTRIES + POINTS_ENTRIES + OTHERNET_ENTRIES));

    // Own points are kept in the index under zone 0xFFFF and net 0, with the point number as the
    // node: 2:2401/10.5 is found as node 5 there.
    const std::uint16_t P = 0xFFFF;
    struct Row { NetAddress address; int list; const char* line; std::uint8_t flags; };
    // The row for 2:2401/1 asks with point 7 and still gets the node, so the lookup disregards the
    // point.
    const std::vector<Row> rows = {
        {{2, 2401, 5, 0}, 0, ",5,Before_zone", 0},
        {{2, 2, 0, 0}, 0, "Zone,2,", 0},
        {{2, 24, 0, 0}, 0, "Region,24", 0},
        {{2, 2401, 0, 0}, 0, "Host,2401,Net", 0},
        {{2, 2401, 1, 7}, 0, ",1,Sys", 0},
        {{2, 2401, 2, 0}, 0, "Down,2", NODE_DOWN_HOLD},
        {{2, 2401, 3, 0}, 0, "Hold,3", NODE_DOWN_HOLD},
        {{2, 2401, 100, 0}, 0, "Hub,100", 0},
        {{2, 2401, 101, 0}, 0, "Pvt,101", 0},
        {{3, 3, 0, 0}, 0, "Zone,3", 0},
        {{3, 50, 0, 0}, 0, "Host,50", 0},
        {{3, 50, 7, 0}, 0, ",7,Seven", 0},
        {{P, 0, 5, 0}, 1, ",5,Own_point", 0},
        {{P, 0, 8, 0}, 1, "Point,8", 0},
        {{5, 5, 0, 0}, 2, "Zone,5", 0},
        {{5, 5, 1, 0}, 2, ",1,One", 0},
    };
    const std::string lists[] = {NODELIST, POINTS, OTHERNET};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const NodeRecord* record = find_node(row.address);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->zone, row.address.zone);
        EXPECT_EQ(record->net, row.address.net);
        EXPECT_EQ(record->node, row.address.node);
        EXPECT_EQ(record->list_index, row.list);
        EXPECT_EQ(record->flags, row.flags);
        // find_node leaves the position of the line in this global, so it is read before the next
        // lookup. It counts from the start of the list file.
        EXPECT_EQ(node_line_offset, static_cast<std::int32_t>(lists[row.list].find(row.line)));
        EXPECT_EQ(node_domain(row.address),
                  row.list == 2 ? std::optional<std::string>("othernet") : std::nullopt);
    }
    // Among these are the nodes after the end mark, the points of the other and the malformed
    // boss, and the own node, which only a Boss line names. 0x6261 holds the letters "ba", in case
    // ,bad was taken for a number.
    const NetAddress absent[] = {{2, 2401, 99, 0}, {2, 2401, 8, 0}, {3, 50, 8, 0}, {P, 0, 6, 0},
                                 {P, 0, 7, 0},     {2, 2401, 10, 0}, {2, 2401, 0x6261, 0}};
    for (const NetAddress& address : absent) {
        EXPECT_EQ(find_node(address), nullptr) << address.node;
        EXPECT_EQ(node_domain(address), std::nullopt);
    }

    // The zone file: bits of the Zone lines of nodelists only.
    std::string zones(32, '\0');
    // Bit n stands for zone n, so zones 2, 3 and 5 give 0x2C in the first of the 32 bytes.
    zones[0] = 0x04 | 0x08 | 0x20;
    EXPECT_EQ(kesp_test::read_file(dir.file("KESP_ZN.IDX")), zones);
    EXPECT_EQ(node_zone_bitmap[0], 0x04 | 0x08 | 0x20);
    // The age file: one word per statement, the extension statement with edition 0.
    EXPECT_EQ(kesp_test::read_file(dir.file("KESP_NL.AGE")), std::string("\x00\x02\x00\x02\x00\x02", 6));
}

TEST_F(CompileTest, JunkListsNeverStopTheCompiler) {
    std::string junk;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same junk on
        // every run, so a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        // The literal has 23 characters and its closing NUL, so index 23 is still inside it. Both
        // NULs are turned into 0x1B on the next line; real NULs are added separately. The byte
        // 0x1A never occurs, as it would end the list before the last lines.
        const char pick = "Zz,;,09\r\n\0bBoOsS:/hHdD "[(seed >> 16) % 24];
        junk.push_back(pick == 0 ? '\x1b' : pick);
        if ((seed >> 8) % 97 == 0) junk.push_back('\0');
    }
    // The long line ends whatever the junk left open, so Zone starts on a line of its own. Cut to
    // 16 bits, 99999999999999 becomes 16383 and 70000 becomes 70000 - 65536 = 4464.
    junk += std::string(1000, 'x') + "\r\n" + "Zone,99999999999999,x\r\n" + ",70000\r\n";
    add_list("JUNK.LST", junk, LIST_NODELIST);
    add_list("JUNKPNT.LST", junk, LIST_POINTLIST);
    upkeep();
    EXPECT_GT(nodes_processed, 0u);
    // Still a working index: the last lines went in, their numbers cut to 16 bits.
    EXPECT_NE(find_node({16383, 16383, 0, 0}), nullptr);
    // The Zone line also sets the net to the zone number, so the node after it is
    // 16383:16383/4464.
    EXPECT_NE(find_node({16383, 16383, 4464, 0}), nullptr);
}

} // namespace
} // namespace kesp
