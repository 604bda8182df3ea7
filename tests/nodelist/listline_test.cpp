// The line rules of nodelists and pointlists, line by line, without files or index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodelist/listline.hpp"

namespace kesp {
namespace {

// The parts of a key that the rules decide. The defaulted comparison lets whole vectors be
// compared, in order; the list index is left out because feed checks it itself.
struct Entered {
    std::uint16_t zone, net, node;
    std::uint8_t flags;
    friend bool operator==(const Entered&, const Entered&) = default;
};

// Lets a failed comparison print keys readably. The flags are a byte, which the stream would write
// as a character without the int.
std::ostream& operator<<(std::ostream& out, const Entered& e) {
    return out << e.zone << ":" << e.net << "/" << e.node << " flags " << int(e.flags);
}

struct Fed {
    std::vector<Entered> keys;
    int bad_boss = 0;
    ZoneBitmap zones{};
};

// Runs the lines through one context, so each line is judged by what the earlier ones left: the
// current zone and net, or the Boss last seen. The key in the context is overwritten as the lines
// go by, so it is copied at each LINE_ENTER. The list index 3 must turn up in every entered key.
Fed feed(int kind, const std::vector<std::string>& lines) {
    Fed fed;
    ListContext ctx = start_list(kind, 3);
    for (const std::string& line : lines) {
        const LineVerdict verdict = list_line(ctx, line, fed.zones);
        if (verdict == LINE_BAD_BOSS) ++fed.bad_boss;
        if (verdict != LINE_ENTER) continue;
        EXPECT_EQ(ctx.key.list_index, 3);
        fed.keys.push_back({ctx.key.zone, ctx.key.net, ctx.key.node, ctx.key.flags});
    }
    return fed;
}

// The rules read the global settings, so the addresses are replaced for each test and put back
// afterwards. The order matters: the first, 2:280/1, is the main address, which supplies zone and
// net before a Zone line. The others serve as further own Boss addresses.
class ListLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = settings.akas;
        settings.akas = {{2, 280, 1, 0}, {2, 2401, 10, 0}, {1, 234, 56, 0}};
    }
    void TearDown() override { settings.akas = saved_; }
    AkaList saved_;
};

struct Case {
    const char* what;
    int kind;
    std::vector<std::string> lines;
    std::vector<Entered> keys;
    int bad_boss;
};

TEST_F(ListLineTest, KeysEnteredByEachRule) {
    // The zone under which own points are entered, with net 0 and the point's number as the node.
    const std::uint16_t P = 0xFFFF;
    // In a nodelist, a line without a comma enters the previous key again, as the blank line and
    // "Down" after ",9" do; an entry with a comma but no number enters nothing. Zone sets the net
    // to its own number, so ",7" after "Zone,3" is 3:3/7. A two-number Boss line takes its zone
    // from the Boss before it, even a foreign one: after "Boss,1:234/1", "Boss,234/56" means
    // 1:234/56, an own address, but "Boss,2401/10" then means 1:2401/10, which is not, so point 3
    // is dropped.
    const std::vector<Case> cases = {
        {"zone, region, host, plain", LIST_NODELIST,
         {"Zone,2,Europe,x\r\n", "Region,24,Germany\r\n", "Host,2401,Net\r\n", ",1,Sys\r\n"},
         {{2, 2, 0, 0}, {2, 24, 0, 0}, {2, 2401, 0, 0}, {2, 2401, 1, 0}}, 0},
        {"hub, pvt, hold, down and upper/lower case keywords", LIST_NODELIST,
         {"Host,2401\n", "Hub,100,x\n", "PVT,101,x\n", "Hold,102,x\n", "down,103,x\n", ",104\n"},
         {{2, 2401, 0, 0}, {2, 2401, 100, 0}, {2, 2401, 101, 0}, {2, 2401, 102, NODE_DOWN_HOLD},
          {2, 2401, 103, NODE_DOWN_HOLD}, {2, 2401, 104, 0}}, 0},
        {"upper-case Zone, Region and Host keywords", LIST_NODELIST,
         {"ZONE,3,x\n", "REGION,30,x\n", "HOST,3001,x\n", "DOWN,4,x\n"},
         {{3, 3, 0, 0}, {3, 30, 0, 0}, {3, 3001, 0, 0}, {3, 3001, 4, NODE_DOWN_HOLD}}, 0},
        {"entries before the first Zone line use the main address", LIST_NODELIST,
         {",5,x\n", "Hub,6,x\n", "Zone,3\n", ",7\n"},
         {{2, 280, 5, 0}, {2, 280, 6, 0}, {3, 3, 0, 0}, {3, 3, 7, 0}}, 0},
        {"comments, missing numbers and blank lines", LIST_NODELIST,
         {";A comment,5\n", ",x,no number\n", "Pvt,,x\n", "Hub,abc\n", ",9\n", "\r\n", "Down\n"},
         {{2, 280, 9, 0}, {2, 280, 9, 0}, {2, 280, 9, NODE_DOWN_HOLD}}, 0},
        {"keyword lines without numbers give 0", LIST_NODELIST,
         {"Zone\n", "Region,\n", "Host,x\n"},
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 0},
        {"huge numbers wrap to 16 bits and never overflow", LIST_NODELIST,
         {"Host,65537\n", ",70000\n", ",18446744073709551617\n", "Zone,65538\n"},
         {{2, 1, 0, 0}, {2, 1, 4464, 0}, {2, 1, 1, 0}, {2, 2, 0, 0}}, 0},
        {"a NUL byte ends the line text", LIST_NODELIST,
         {std::string("Host,5\0,7\n", 10), std::string("\0,8\n", 4)},
         {{2, 5, 0, 0}, {2, 5, 0, 0}}, 0},
        {"pointlist without Boss: every point under the own-point zone", LIST_POINTLIST,
         {",5,pt\n", "Point,6,pt\n", "Down,7\n", "Host,8\n"},
         {{P, 0, 5, 0}, {P, 0, 6, 0}, {P, 0, 7, NODE_DOWN_HOLD}, {P, 0, 8, 0}}, 0},
        {"own and foreign Boss lines", LIST_POINTLIST,
         {"Boss,1:1/1\n", ",1\n", "Boss,2:280/1\n", ",5\n", "Boss,2:280/2\n", ",6\n",
          "BOSS,2401/10\n", "Pvt,7\n"},
         {{P, 0, 5, 0}, {P, 0, 7, 0}}, 0},
        {"Boss with two numbers takes the previous Boss zone", LIST_POINTLIST,
         {"Boss,1:234/1\n", ",1\n", "Boss,234/56\n", ",2\n", "Boss,2401/10\n", ",3\n"},
         {{P, 0, 2, 0}}, 0},
        {"Boss with two numbers before any takes the main zone", LIST_POINTLIST,
         {"Boss,2401/10\r\n", ",4\r\n", "Boss,234/56\n", ",5\n"},
         {{P, 0, 4, 0}}, 0},
        {"malformed Boss lines stop points until a good one", LIST_POINTLIST,
         {"Boss,\n", ",1\n", "Boss,2:280\n", ",2\n", "Boss,2:/1\n", ",3\n", "Boss,x/y\n", ",4\n",
          "Boss,2:280/1\n", ",5\n"},
         {{P, 0, 5, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fed fed = feed(c.kind, c.lines);
        EXPECT_EQ(fed.keys, c.keys);
        EXPECT_EQ(fed.bad_boss, c.bad_boss);
    }
}

TEST_F(ListLineTest, ZoneLinesSetTheirBitOnlyInNodelists) {
    Fed fed = feed(LIST_NODELIST, {"Zone,2\n", "Zone,259\n", "Zone,17\n", ",1\n"});
    EXPECT_EQ(fed.zones[0], 0x04 | 0x08);  // zone 2, and 259 mod 256 = 3
    EXPECT_EQ(fed.zones[2], 0x02);         // zone 17
    // A zone's bit is bit z mod 8 of byte z / 8: 17 is 2 * 8 + 1, hence 0x02 in byte 2. The line
    // ",1" is a node and leaves the bit of zone 1 clear.
    EXPECT_TRUE(zone_bit(fed.zones, 17));
    EXPECT_FALSE(zone_bit(fed.zones, 1));

    fed = feed(LIST_POINTLIST, {"Zone,2\n"});
    EXPECT_EQ(fed.zones, ZoneBitmap{});
    // A pointlist has no zone structure: "Zone,2" is taken as an entry like the others and becomes
    // point 2.
    EXPECT_EQ(fed.keys, (std::vector<Entered>{{0xFFFF, 0, 2, 0}}));
}

TEST_F(ListLineTest, JunkNeverBreaksTheRules) {
    // Every byte value in every position of a short line, and a piece of the longest
    // length: the rules must neither read past the text nor loop.
    ZoneBitmap zones{};
    for (int kind : {LIST_NODELIST, LIST_POINTLIST}) {
        // One context takes all the junk of its kind, so damage left by one line would reach the
        // next. The verdicts of the junk lines are not looked at.
        ListContext ctx = start_list(kind, 0);
        for (int byte = 0; byte < 256; ++byte) {
            for (const char* base : {"zone,", "boss,", ",", "down,", "region", "host"}) {
                std::string line = base;
                line.push_back(static_cast<char>(byte));
                list_line(ctx, line, zones);
                list_line(ctx, std::string(1, static_cast<char>(byte)), zones);
            }
        }
        // Two extremes of the longest piece: a comma at every position, and one without any comma
        // whose digits run to the end.
        list_line(ctx, std::string(LIST_LINE_MAX, ','), zones);
        list_line(ctx, std::string(LIST_LINE_MAX, '9'), zones);
        list_line(ctx, "", zones);
        // The context still works afterwards.
        if (kind == LIST_POINTLIST) list_line(ctx, "Boss,2:280/1\n", zones);
        // In a pointlist the malformed Boss lines above have stopped the points, so a good own
        // Boss has to come first or ",42" would not be entered.
        ASSERT_EQ(list_line(ctx, ",42,x\n", zones), LINE_ENTER);
        EXPECT_EQ(ctx.key.node, 42);
    }
}

} // namespace
} // namespace kesp

namespace kesp {
namespace {

// The compiler's ways of applying the rules (its first comma and an earlier NUL found in
// one walk, a later NUL never looked for; take_line's one look) against the plain one,
// which cuts every line at its first NUL: the same verdict, key, zones and shape for
// lines made of the bytes the rules care about, NULs anywhere, Boss lines included.
TEST_F(ListLineTest, TheCompilersWayGivesWhatThePlainRulesGive) {
    const std::vector<std::string> starts = {"", ",", ",7", ",12", "Zone,", "zone", "Region,", "Host,", "Hub,", "Pvt,", "Hold,",
                                             "DOWN,", "Boss,", "boss,2:", "Boss,280/1", "BOSS,2:280/1", ";", "x", "Point,"};
    // The explicit length keeps the bytes behind the first NUL. It also takes in the literal's own
    // closing NUL, so 3 of the 20 bytes drawn from are NULs.
    const std::string bytes = std::string(",:/0123456789 \0\0;ab", 20);
    std::uint32_t seed = 5;
    // A fixed seed makes each run draw the same lines. The upper half of the state is returned
    // because the lowest bits of such a generator repeat quickly: the last one just alternates,
    // which would spoil the "% 2" below.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int kind : {LIST_NODELIST, LIST_POINTLIST}) {
        ListContext plain = start_list(kind, 1);
        // Each way has its own context and zones and must be fed every line in the same order,
        // since a line's verdict depends on the ones before it.
        ListContext quick = start_list(kind, 1);
        ListContext taken = start_list(kind, 1);
        ZoneBitmap plain_zones{}, quick_zones{}, taken_zones{};
        for (int n = 0; n < 20000; ++n) {
            std::string line = starts[next() % starts.size()];
            for (unsigned length = next() % 12; length > 0; --length) line += bytes[next() % bytes.size()];
            // About half the lines have no line end, so the rules also meet text that just stops.
            if (next() % 2) line += '\n';
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", line " << testing::PrintToString(line));
            const FirstComma first = first_comma_or_nul(line);
            // The comma's place is reported even when a NUL stands before it, and npos when there
            // is no comma, just as find does.
            ASSERT_EQ(first.comma, line.find(','));
            ASSERT_EQ(line_shape(line, first.comma), line_shape(line));
            const LineVerdict expected = list_line(plain, line, plain_zones);
            // The places already found are handed in, so a NUL before the comma still ends the
            // text here as it does in the plain way.
            ASSERT_EQ(list_line(quick, line, quick_zones, first.comma, first.nul), expected);
            const TakenLine one_look = take_line(taken, line, taken_zones);
            ASSERT_EQ(one_look.verdict, expected);
            ASSERT_EQ(one_look.shape, line_shape(line));
            // Keys are compared after every line, entered or not, because a wrong zone or net
            // would otherwise show up only at some later entry. The extra parentheses keep the
            // commas in the braces from splitting the macro's arguments.
            ASSERT_EQ((Entered{taken.key.zone, taken.key.net, taken.key.node, taken.key.flags}),
                      (Entered{plain.key.zone, plain.key.net, plain.key.node, plain.key.flags}));
            ASSERT_EQ(taken_zones, plain_zones);
            ASSERT_EQ(taken.boss_accepted, plain.boss_accepted);
            ASSERT_EQ((Entered{quick.key.zone, quick.key.net, quick.key.node, quick.key.flags}),
                      (Entered{plain.key.zone, plain.key.net, plain.key.node, plain.key.flags}));
            ASSERT_EQ(quick.boss_accepted, plain.boss_accepted);
            // Compared at once, since a differing Boss zone would stay hidden until the next Boss
            // line with two numbers.
            ASSERT_EQ(quick.boss_zone, plain.boss_zone);
            ASSERT_EQ(quick.region_shown, plain.region_shown);
            ASSERT_EQ(quick_zones, plain_zones);
        }
    }
}

} // namespace
} // namespace kesp
