// Origin and destination resolution on messages read from files of a small node,
// checked in the rewritten files and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "address_text.hpp"
#include "msg/names.hpp"
#include "node_world.hpp"

using namespace kesp_test;
using kesp::NetAddress;

namespace {

// The leading carriage return ends the last body line, so the expected texts below append this
// directly to body text that has no return of its own.
const std::string VIA_MAIN = std::string("\r\x01Via Kesp+ 2:280/1") + WORLD_DATE;

// Takes net and node numbers only. Where a test needs a zone or a point to be stated, it puts an
// INTL, FMPT, TOPT or MSGID line in the text.
StoredMsg from_to(std::uint16_t orig_net, std::uint16_t orig_node, std::uint16_t dest_net,
                  std::uint16_t dest_node, const std::string& text = "Hello\r") {
    return routed_msg(orig_net, orig_node, dest_net, dest_node, text);
}

} // namespace

// Neither end has a stated zone, and both get zone 2 in the INTL written. The blank lines after
// "Hello Bob" are dropped, so the Via line follows the text at once.
TEST(Resolve, MessageWithoutIntlGetsOneFromTheMainZone) {
    NodeWorld world;
    world.build();
    StoredMsg msg = from_to(280, 7, 280, 2, "Hello Bob\r\r  \r");
    world.load(msg);
    world.rewrite();

    // Starting from a copy of the loaded message and changing only attribute and text lets the
    // byte comparison also check that the other stored fields come through the rewrite unchanged.
    StoredMsg expected = msg;
    expected.attribute = kesp::ATTR_PRIVATE;
    expected.text = kludge("INTL 2:280/2 2:280/7") + "Hello Bob" + VIA_MAIN;
    EXPECT_EQ(escaped(world.file_of(1)), escaped(message_bytes(expected)));
}

TEST(Resolve, PointsComeFromFmptAndTopt) {
    NodeWorld world;
    world.build();
    world.load(from_to(280, 7, 280, 1, kludge("FMPT 3") + kludge("TOPT 5") + "Hi\r"));
    EXPECT_EQ(address_text(world.message.orig), "2:280/7.3");
    EXPECT_EQ(address_text(world.message.dest), "2:280/1.5");
    ParsedMsg out = world.rewrite();
    // The order written is INTL, TOPT, FMPT, although the message came with FMPT first. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(out.kludges, (std::vector<std::string>{"INTL 2:280/1 2:280/7", "TOPT 5", "FMPT 3"}));
}

// INTL 2:280/1 1:100/2 with the header addressed to 1/2, the gate of zone 2 in zone 1.
TEST(Resolve, HeaderAddressedToTheZoneGate) {
    struct Case {
        bool gate_listed;
        bool gate_allowed;
        std::string dest;
        std::uint16_t header_net, header_node;
        bool reversed;
    };
    // When the gate is listed or allowed, 1/2 stands as the destination and the header keeps it.
    // When it is neither, the INTL decides: 2:280/1 becomes the destination and the header changes
    // from 1/2 to 280/1.
    const Case cases[] = {
        {true, false, "1:1/2", 1, 2, false},
        {false, false, "2:280/1", 280, 1, true},
        {false, true, "1:1/2", 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gate_listed ? "gate listed" : c.gate_allowed ? "gate allowed" : "gate unknown");
        NodeWorld world;
        kesp::settings.akas = {{1, 100, 1, 0}};
        // This entry names exactly the gate 1:1/2, so in the third case the allow list alone makes
        // up for the line missing from the node list.
        if (c.gate_allowed) kesp::settings.allow = {{1, 1, 2, 0}};
        if (!c.gate_listed) {
            std::string gate_line = ",2,Gate_To_Two,Somewhere,Gary_Gate,1-2,9600,CM\r\n";
            // The list text has to change before build(). If the gate line were not found word for
            // word, erase() would get npos and throw, so the case cannot run by mistake with the
            // gate still listed.
            world.nodelist.erase(world.nodelist.find(gate_line), gate_line.size());
        }
        world.build();
        world.load(from_to(100, 2, 1, 2, kludge("INTL 2:280/1 1:100/2") + "Hi\r"));
        EXPECT_EQ(address_text(world.message.dest), c.dest);
        EXPECT_EQ(address_text(world.message.orig), "1:100/2");
        ParsedMsg out = world.rewrite();
        EXPECT_EQ(out.dest_net, c.header_net);
        EXPECT_EQ(out.dest_node, c.header_node);
        // The INTL is the same in all three cases; only the header tells whether the message goes
        // to the gate or to the final node.
        EXPECT_EQ(out.kludges, std::vector<std::string>{"INTL 2:280/1 1:100/2"});
        EXPECT_EQ(world.logged("#1 - Reversed bad gate ?"), c.reversed);
    }
}

// A node of the point net 2:9999 is a point of the boss 2:280/1; the INTL written names
// the boss whether the message came with an INTL or not.
TEST(Resolve, PointNetOriginBecomesAPointOfTheBoss) {
    for (std::string intl : {std::string(), kludge("INTL 2:280/2 2:9999/5")}) {
        SCOPED_TRACE(intl.empty() ? "without INTL" : "with INTL");
        NodeWorld world;
        kesp::settings.pointnets = {{2, 9999}};
        world.build();
        StoredMsg msg = from_to(9999, 5, 280, 2, intl + "Hi\r");
        world.load(msg);
        // Node 5 of the point net turns into point 5 of the boss: the net 9999 disappears from the
        // address and the node number moves to the point.
        EXPECT_EQ(address_text(world.message.orig), "2:280/1.5");
        world.rewrite();
        StoredMsg expected = msg;
        expected.attribute = kesp::ATTR_PRIVATE;
        // The header can hold only the boss's net and node, so the 5 that stood in its node field
        // has to travel in the FMPT line. One expected text serves both inputs, because an INTL
        // naming 2:9999/5 is replaced by one naming the boss.
        expected.orig_net = 280;
        expected.orig_node = 1;
        expected.text = kludge("INTL 2:280/2 2:280/1") + kludge("FMPT 5") + "Hi" + VIA_MAIN;
        EXPECT_EQ(escaped(world.file_of(1)), escaped(message_bytes(expected)));
    }
}

TEST(Resolve, PointNetDestinationBecomesAPointOfTheAka) {
    NodeWorld world;
    kesp::settings.pointnets = {{2, 9999}};
    world.build();
    world.load(from_to(280, 7, 9999, 4));
    // Node 4 of the point net becomes point 4 of the aka in the resolved address. Unlike for an
    // origin, the file written does not follow this change.
    EXPECT_EQ(address_text(world.message.dest), "2:280/1.4");
    ParsedMsg out = world.rewrite();
    // The header, TOPT and INTL keep the point-net address.
    EXPECT_EQ(out.dest_net, 9999);
    EXPECT_EQ(out.dest_node, 4);
    // The list must match exactly, so a TOPT line for the point 4 found above would fail the test.
    EXPECT_EQ(out.kludges, std::vector<std::string>{"INTL 2:9999/4 2:280/7"});
}

// 50/5 is listed in zone 3 only; the akas are in zones 2 and 1. As origin or as
// destination its zone is found, by the sysop's name when the user name holds it.
TEST(Resolve, UnknownZoneFoundInTheLists) {
    // The flag chooses which end of the message is 50/5, and the user name is put on that same
    // end. The log lines are compared as a complete list in their order.
    struct Case {
        bool destination;
        std::string user;
        std::vector<std::string> log;
    };
    // A match by name is logged ahead of the line for the source or destination. The names are
    // written in all capitals and in all small letters, so the comparison with the list has to
    // ignore case.
    const Case cases[] = {
        {false, "Somebody Else", {"#1 - matched INTL on source"}},
        {false, "FRED FARAWAY", {"#1 - matched INTL by name", "#1 - matched INTL on source"}},
        {true, "Somebody Else", {"#1 - matched INTL on destination"}},
        {true, "fred faraway", {"#1 - matched INTL by name", "#1 - matched INTL on destination"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.destination ? "to " : "from ") + c.user);
        NodeWorld world;
        // Neither aka is in zone 3, so a result of 3:50/5 cannot come from the zone of an own
        // address.
        kesp::settings.akas = {{2, 280, 1, 0}, {1, 100, 1, 0}};
        world.build();
        StoredMsg msg = c.destination ? from_to(280, 7, 50, 5) : from_to(50, 5, 280, 1);
        (c.destination ? msg.to_user : msg.from_user) = c.user;
        world.load(msg);
        const kesp::Message& m = world.message;
        EXPECT_EQ(address_text(c.destination ? m.dest : m.orig), "3:50/5");
        // The INTL fields have no point, so a point of 0 is filled in to let address_text() print
        // the address for comparison.
        const NetAddress intl = c.destination
                                    ? NetAddress{m.intl.dest_zone, m.intl.dest_net, m.intl.dest_node, 0}
                                    : NetAddress{m.intl.orig_zone, m.intl.orig_net, m.intl.orig_node, 0};
        EXPECT_EQ(address_text(intl), "3:50/5");
        std::vector<std::string> matched;
        // Other log lines are passed over, so that only the matching steps and their order count.
        for (const std::string& line : world.log_texts()) {
            if (line.starts_with("#1 - matched")) matched.push_back(line);
        }
        EXPECT_EQ(matched, c.log);
        ParsedMsg out = world.rewrite();
        // Finding zone 3 leaves the nets in the header as they were sent.
        EXPECT_EQ(out.orig_net, msg.orig_net);
        EXPECT_EQ(out.dest_net, msg.dest_net);
    }
}

// Net 77 gets its zone 4 and its point 2 from the MSGID. The tests on the log check that this step
// comes before the INTL match.
TEST(Resolve, OriginTakenFromTheMsgidWhenNothingElseKnowsIt) {
    NodeWorld world;
    world.build();
    world.load(from_to(77, 7, 280, 1, kludge("MSGID: 4:77/7.2 abcd1234") + "Hi\r"));
    EXPECT_EQ(address_text(world.message.orig), "4:77/7.2");
    std::vector<std::string> log = world.log_texts();
    // Has to stop the test on failure: with fewer than two lines the unsigned size() - 2 below
    // would wrap round to a huge index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "#1 - MSGID <4:77/7.2> used for source address");
    EXPECT_EQ(log[log.size() - 1], "#1 - matched INTL on source");
    ParsedMsg out = world.rewrite();
    EXPECT_EQ(out.orig_net, 77);
    EXPECT_EQ(out.orig_node, 7);
    // The zone found for the origin also serves the destination, which is written as 4:280/1. The
    // point goes into FMPT, and the MSGID stays as it came because it agrees with the origin.
    EXPECT_EQ(out.kludges, (std::vector<std::string>{"INTL 4:280/1 4:77/7", "FMPT 2",
                                                     "MSGID: 4:77/7.2 abcd1234"}));
}

// The header says 280/7 while the MSGID says 280/77.1. The address in the MSGID gives way to the
// one from the header, and its serial number 00000abc is kept.
TEST(Resolve, MsgidNamingAnotherAddressIsRepaired) {
    struct Case {
        std::optional<std::string> domain;
        std::string token;
    };
    // The domain of the node list decides the form of the new address: without one it is plain,
    // with one "@fidonet" is added.
    for (const Case& c : {Case{std::nullopt, "2:280/7"}, Case{"fidonet", "2:280/7@fidonet"}}) {
        SCOPED_TRACE(c.token);
        NodeWorld world;
        kesp::settings.nodelists[0].domain = c.domain;
        world.build();
        world.load(from_to(280, 7, 280, 2, kludge("MSGID: 2:280/77.1 00000abc") + "Hi\r"));
        EXPECT_TRUE(world.logged("#1 - fixed brain damaged MSGID <2:280/77.1> -> <" + c.token + "> "));
        ParsedMsg out = world.rewrite();
        EXPECT_EQ(out.kludges, (std::vector<std::string>{"INTL 2:280/2 2:280/7",
                                                         "MSGID: " + c.token + " 00000abc"}));
    }
}

// A message to zone 3 on a system with akas in zones 1 and 2 only; the gate is 1:1/3.
TEST(Resolve, ZoneGating) {
    // The flags state which settings and list lines the case has; gated tells whether the header
    // must be turned to the gate.
    struct Case {
        const char* name;
        std::uint16_t attribute;
        bool bad_gating;
        bool no_gate_ok;
        bool no_gate_to;
        bool gate_listed;
        bool gated;
    };
    // Each case after the first changes one condition of the gated one, which shows that this
    // condition alone is enough to prevent gating.
    const Case cases[] = {
        {"gated", 0, true, false, false, true, true},
        {"crash mail", kesp::ATTR_CRASH, true, false, false, true, false},
        {"file attach", kesp::ATTR_FILE_ATTACHED, true, false, false, true, false},
        {"file request", kesp::ATTR_FILE_REQUEST, true, false, false, true, false},
        {"no bad_gating text", 0, false, false, false, true, false},
        {"origin in no_gate_ok", 0, true, true, false, true, false},
        {"destination in no_gate_to", 0, true, false, true, true, false},
        {"gate not listed", 0, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWorld world;
        kesp::settings.akas = {{1, 100, 1, 0}, {2, 280, 1, 0}};
        if (c.bad_gating) kesp::settings.bad_gating = kesp::WarningText{"Gated."};
        // The two exceptions look at opposite ends of the message: this one at the origin 1:100/7
        // with any point, the next at the destination, any node of 3:50.
        if (c.no_gate_ok) kesp::settings.no_gate_ok = {{1, 100, 7, kesp::ANY}};
        if (c.no_gate_to) kesp::settings.no_gate_to = {{3, 50, kesp::ANY, 0}};
        if (!c.gate_listed) {
            std::string gate_line = ",3,Gate_To_Three,Somewhere,Gina_Gate,1-3,9600,CM\r\n";
            world.nodelist.erase(world.nodelist.find(gate_line), gate_line.size());
        }
        world.build();
        StoredMsg msg = from_to(100, 7, 50, 5, kludge("INTL 3:50/5 1:100/7") + "Hi\r");
        msg.attribute = c.attribute;
        const kesp::Message& m = world.load(msg);
        EXPECT_EQ((m.entry.status & kesp::MF_ZONE_GATED) != 0, c.gated);
        // Gating changes only where the header sends the message. The resolved destination stays
        // 3:50/5, so code that needs the true destination must not take it from the header.
        EXPECT_EQ(address_text(world.message.dest), "3:50/5");
        EXPECT_EQ(world.message.header.dest_net, c.gated ? 1 : 50);
        EXPECT_EQ(world.message.header.dest_node, c.gated ? 3 : 5);
        // The INTL keeps the true destination.
        EXPECT_EQ(world.message.intl.dest_zone, 3);
        EXPECT_EQ(world.message.intl.dest_net, 50);
        EXPECT_EQ(world.message.intl.dest_node, 5);
    }
}

// A local message from the main address 2:280/1 to 1:100/2 leaves from the aka 1:100/1.
TEST(Resolve, OriginAkaSwitch) {
    struct Case {
        std::string msgid;
        std::string log;
        std::vector<std::string> kludges;
    };
    // The log line names the old address only when there was a MSGID to change; without one it
    // gives the new aka alone.
    const Case cases[] = {
        {kludge("MSGID: 2:280/1 12345678"), "#1 - switched origin aka <2:280/1> -> <1:100/1> ",
         {"INTL 1:100/2 1:100/1", "MSGID: 1:100/1 12345678"}},
        {"", "#1 - switched origin aka -> <1:100/1> ", {"INTL 1:100/2 1:100/1"}},
        // With a DOMAIN line the MSGID stays and nothing is logged.
        {kludge("DOMAIN: 1:100/2 fidonet 2:280/1 fidonet") + kludge("MSGID: 2:280/1 12345678"),
         "",
         {"DOMAIN: 1:100/2 fidonet 2:280/1 fidonet", "INTL 1:100/2 1:100/1",
          "MSGID: 2:280/1 12345678"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        NodeWorld world;
        kesp::settings.akas = {{2, 280, 1, 0}, {1, 100, 1, 0}};
        kesp::settings.domain_map = true;   // DOMAIN lines are read
        world.build();
        world.load(from_to(280, 1, 100, 2, kludge("INTL 1:100/2 2:280/1") + c.msgid + "Hi\r"));
        EXPECT_EQ(address_text(world.message.orig), "1:100/1");
        // Both values are indexes into the akas set above, where 1 is the second entry, 1:100/1.
        EXPECT_EQ(world.message.dest_aka, 1u);
        EXPECT_EQ(world.message.via_entry, 1u);
        std::vector<std::string> log = world.log_texts();
        // Counting by the common part of the text also catches a switch logged in an unexpected
        // form, and one logged twice.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) {
                                    return line.find("switched origin aka") != std::string::npos;
                                }),
                  c.log.empty() ? 0 : 1);
        if (!c.log.empty()) {
            EXPECT_TRUE(world.logged(c.log));
        }
        ParsedMsg out = world.rewrite();
        EXPECT_EQ(out.orig_net, 100);
        EXPECT_EQ(out.orig_node, 1);
        EXPECT_EQ(out.kludges, c.kludges);
        // The Via line must carry the aka the message now leaves from, not the main address
        // 2:280/1.
        EXPECT_NE(out.text.find(std::string("\r\x01Via Kesp+ 1:100/1") + WORLD_DATE),
                  std::string::npos);
    }
}

// A message addressed to this system as the gateway into another domain goes on to the
// node its DOMAIN line names, through the zone gate of that zone (2:2/3 for zone 3).
TEST(Resolve, DomainDestination) {
    struct Case {
        const char* name;
        std::uint16_t header_dest_node;
        std::string domain_dest;
        bool no_gate_to;
        std::string dest;
        std::uint16_t header_net, header_node;
        bool domain_kept;
    };
    // Only a message for 280/1 whose DOMAIN line names a listed node other than this system is
    // sent on. In the first case the destination becomes 3:50/5 while the header goes to the gate
    // 2/3; with no_gate_to the header gets 50/5 itself; inside zone 2 no gate is needed. The last
    // three cases keep their destination.
    const Case cases[] = {
        {"through the gate", 1, "3:50/5", false, "3:50/5", 2, 3, false},
        {"destination in no_gate_to", 1, "3:50/5", true, "3:50/5", 50, 5, false},
        {"in the own zone", 1, "2:280/2", false, "2:280/2", 280, 2, false},
        {"not addressed to this system", 2, "3:50/5", false, "2:280/2", 280, 2, true},
        {"domain destination unlisted", 1, "3:50/9", false, "2:280/1", 280, 1, true},
        {"domain destination own", 1, "2:280/1", false, "2:280/1", 280, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWorld world;
        kesp::settings.domain_map = true;
        if (c.no_gate_to) kesp::settings.no_gate_to = {{3, 50, kesp::ANY, 0}};
        world.build();
        const std::string domain = "DOMAIN: " + c.domain_dest + " farnet 2:280/7 fidonet";
        world.load(from_to(280, 7, 280, c.header_dest_node, kludge(domain) + "Hi\r"));
        EXPECT_EQ(address_text(world.message.dest), c.dest);
        ParsedMsg out = world.rewrite();
        EXPECT_EQ(out.dest_net, c.header_net);
        EXPECT_EQ(out.dest_node, c.header_node);
        std::vector<std::string> kludges{"INTL " + c.dest + " 2:280/7"};
        // A DOMAIN line that was used is removed. One that was not used stays, and stands ahead of
        // the INTL.
        if (c.domain_kept) kludges.insert(kludges.begin(), domain);
        EXPECT_EQ(out.kludges, kludges);
    }
}

// The MSGID gives the origin zone 0, so no INTL is written by default. With forceintl one is
// written with zone 2 for the origin, and the MSGID still keeps its zone 0.
TEST(Resolve, ForcedIntlForAnOriginWithoutZone) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forceintl" : "no forceintl");
        NodeWorld world;
        kesp::settings.forceintl = force;
        world.build();
        world.load(from_to(77, 7, 280, 2, kludge("MSGID: 0:77/7 00000001") + "Hi\r"));
        EXPECT_EQ(world.message.orig.zone, 0);
        ParsedMsg out = world.rewrite();
        std::vector<std::string> expected{"MSGID: 0:77/7 00000001"};
        if (force) expected.insert(expected.begin(), "INTL 2:280/2 2:77/7");
        EXPECT_EQ(out.kludges, expected);
    }
}

// Kludges naming absurd addresses, names filling their fields: the message stays a
// valid stored message and keeps its text.
TEST(Resolve, AbsurdAddressesLeaveAValidMessage) {
    const std::string kludges[] = {
        kludge("INTL 0:0/0 0:0/0"),
        kludge("INTL 65535:65535/65535 65535:65535/65535"),
        kludge("INTL 2:280/2 0:280/7"),
        kludge("FMPT -5") + kludge("TOPT -32768"),
        kludge("MSGID: 65535:65535/65535.65535 ffffffff"),
        kludge("MSGID: :/.@@@ zz"),
        kludge("MSGID: 2:280/7.-3 1"),
    };
    for (const std::string& k : kludges) {
        SCOPED_TRACE(escaped(k));
        NodeWorld world;
        // The header's nets are 65535 for the origin and 0 for the destination, so these entries
        // also send both ends through the point-net handling.
        kesp::settings.pointnets = {{2, 65535}, {2, 0}};
        kesp::settings.forceintl = true;
        world.build();
        // Both name fields filled to their last byte, without a NUL.
        std::string bytes = message_bytes(from_to(65535, 65535, 0, 0, k + "Body line\r"));
        // The two name fields fill bytes 0 to 71, 36 bytes each. Replacing exactly 72 bytes by 72
        // keeps the fields behind them at their offsets.
        bytes.replace(0, 72, std::string(36, 'F') + std::string(36, 'T'));
        write_file(world.netmail + "/1.msg", bytes);
        world.load_file(1);
        ParsedMsg out = world.rewrite();
        // Without a complete header the comparisons below would have nothing valid to look at, so
        // the test stops here.
        ASSERT_TRUE(out.has_header);
        EXPECT_TRUE(out.ends_with_single_nul);
        EXPECT_EQ(out.header.substr(0, 72), bytes.substr(0, 72));
        EXPECT_NE(out.after_kludges.find("Body line"), std::string::npos);
    }
}

// --- sysop names and user names --------------------------------------------------------

TEST(SysopName, FromTheListLineOfTheNodeFound) {
    NodeWorld world;
    world.build();
    struct Case {
        NetAddress address;
        std::string sysop;
        bool matches_alice;
    };
    const Case cases[] = {
        {{2, 280, 7, 0}, "Alice Sender", true},
        {{3, 50, 5, 0}, "Fred Faraway", false},
        {{0xFFFF, 0, 5, 0}, "Paula Point", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(address_text(c.address));
        const kesp::NodeRecord* record = kesp::find_node(c.address);
        ASSERT_NE(record, nullptr);
        // A search leaves its result in the shared kesp::node_record, as the next test relies on.
        // The copy is independent of that record.
        kesp::NodeRecord copy = *record;
        EXPECT_EQ(kesp::node_sysop_name(copy), c.sysop);
        // Text before the sysop's name and a difference in case do not prevent a match.
        EXPECT_EQ(kesp::sysop_matches("mrs. alice SENDER", copy), c.matches_alice);
    }
}

TEST(SysopName, LineWithoutTheFieldOrFileMissing) {
    NodeWorld world;
    // Only the first 126 characters of a line are read: the sysop of 60/7 is cut, that
    // of 60/8 lies wholly beyond them.
    world.nodelist += "Host,60,Short_Line,Far\r\n,6\r\n,7," + std::string(100, 'N') +
                      ",Far,Sylvester_Longsysopname,1,9600\r\n,8," + std::string(130, 'N') +
                      ",Far,Sam_Beyond,1,9600\r\n,9,Empty,Far,,1\r\n";
    // The zone line goes directly in front of the host line, which puts net 60 and its nodes into
    // zone 4.
    world.nodelist.insert(world.nodelist.find("Host,60"), "Zone,4,Z4,Far,Zed_Four,1,9600\r\n");
    world.build();
    ASSERT_NE(kesp::find_node({4, 60, 0, 0}), nullptr);
    // The host line ends after its fourth field and has no sysop field at all, which gives no
    // value rather than an empty name.
    EXPECT_EQ(kesp::node_sysop_name(kesp::node_record), std::nullopt);
    EXPECT_FALSE(kesp::sysop_matches("anybody", kesp::node_record));
    kesp::NodeRecord beyond = kesp::node_record;
    beyond.list_index = 7;
    EXPECT_EQ(kesp::node_sysop_name(beyond), std::nullopt);
    // For node 7, ",7," takes 3 characters, the name 100 and ",Far," 5, so 18 of the 126 are left
    // for the sysop: "Sylvester Longsyso". For node 8 the limit falls inside the run of N. Node 9
    // has the field, but empty, so the result is an empty string.
    const std::pair<std::uint16_t, std::optional<std::string>> long_lines[] = {
        {7, "Sylvester Longsyso"}, {8, std::nullopt}, {9, ""}};
    for (const auto& [node, sysop] : long_lines) {
        SCOPED_TRACE(node);
        ASSERT_NE(kesp::find_node({4, 60, node, 0}), nullptr);
        EXPECT_EQ(kesp::node_sysop_name(kesp::node_record), sysop);
    }

    ASSERT_NE(kesp::find_node({2, 280, 7, 0}), nullptr);
    kesp::NodeRecord record = kesp::node_record;
    // The record was found before the file goes. That the name is then missing shows that it is
    // read from the list at the time of the call.
    std::remove((world.lists + "/NODELIST.TXT").c_str());
    EXPECT_EQ(kesp::node_sysop_name(record), std::nullopt);
}

namespace {

// Builds a record of 158 bytes: a length byte, the name, then zeros. The length is given
// separately so that it can be smaller than the name; the name must fit into 157 bytes.
std::string user_record(const std::string& name, std::uint8_t length) {
    std::string record(158, '\0');
    record[0] = static_cast<char>(length);
    record.replace(1, name.size(), name);
    return record;
}

} // namespace

TEST(UserKnown, PrefixesUsersAndTheUserFile) {
    NodeWorld world;
    world.build();
    kesp::settings.users = {"Sam Sysop", "Robert"};
    // The stored length limits the comparison: with length 4 only "Dave" counts, so "Dave Anybody"
    // is known. "Bob" is shorter than the 12 characters of its record and is not. The record for
    // "Erin" is cut to 100 of 158 bytes and does not count.
    std::string users = user_record("Bob Receiver", 12) + user_record("Carol Caller", 12) +
                        user_record("Dave Extra-Long-Name-Beyond-Length", 4) +
                        user_record("Erin", 4).substr(0, 100);   // a short record at the end
    write_file(world.dir.file("USERS.BBS"), users);
    kesp::settings.users_bbs_path = world.dir.file("USERS.BBS");
    struct Case {
        std::string name;
        bool known;
    };
    // The first two names are in neither the users setting nor the file, yet are known. "sam sysop
    // jr" and "robertson" match because they begin with an entry of the setting.
    const Case cases[] = {
        {"SysOp", true},           {"kesp daemon", true},  {"sam sysop jr", true},
        {"robertson", true},       {"BOB RECEIVER", true}, {"carol caller", true},
        {"Dave Anybody", true},    {"Bob", false},         {"Erin", false},
        {"Mallory", false},        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kesp::user_known(c.name), c.known);
    }
}

TEST(UserKnown, RecordWithAnEmptyNameMatchesEveryone) {
    NodeWorld world;
    world.build();
    // A length of 0 leaves no characters to compare, so the second record fits a name that the
    // first one does not.
    write_file(world.dir.file("USERS.BBS"), user_record("Bob Receiver", 12) + user_record("", 0));
    kesp::settings.users_bbs_path = world.dir.file("USERS.BBS");
    EXPECT_TRUE(kesp::user_known("Mallory"));
}

TEST(UserKnown, UnavailableUserFileCountsAsKnownAndIsReported) {
    NodeWorld world;
    world.build();
    // The log line is expected to give only the file name, so the part up to the backslash has to
    // be cut off.
    kesp::settings.users_bbs_path = world.dir.file("RA") + "\\USERS.BBS";
    EXPECT_TRUE(kesp::user_known("Mallory"));
    EXPECT_TRUE(world.logged("User file USERS.BBS unavailable"));
}
