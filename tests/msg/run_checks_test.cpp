// The delivery checks on messages read from files of a small node (own address
// 2:280/1, its point 5 in the pointlist): which problem bits a message gets, which
// attributes are taken off the working header, and the final destination that a check
// names. Own addresses and own nodes differ for points: 2:280/1.5 is one of the own
// nodes but not one of the own addresses.
#include <gtest/gtest.h>

#include "address_text.hpp"
#include "msg/checks.hpp"
#include "node_world.hpp"

using namespace kesp_test;
using kesp::settings;

namespace {

// Only net and node are passed, so a point or another zone can come in only through the kludges.
// These are joined straight onto the front of the text, with nothing put between, so each kludge
// has to bring its own line end.
StoredMsg from_to(std::uint16_t orig_net, std::uint16_t orig_node, std::uint16_t dest_net,
                  std::uint16_t dest_node, const std::string& kludges = "",
                  std::uint16_t attribute = 0) {
    return routed_msg(orig_net, orig_node, dest_net, dest_node, kludges + "Hi\r", attribute);
}

// Gives each of these optional texts a value, because a case switches a check off by resetting its
// text: without bad_origin, an unlisted own point gets status 0. Only the texts are set here, not
// the other settings that a case may change.
void all_warnings_defined() {
    for (std::optional<kesp::WarningText>* text :
         {&settings.bad_origin, &settings.bad_destination, &settings.no_user,
          &settings.routed_crash, &settings.routed_req, &settings.routed_file,
          &settings.bad_gating, &settings.down})
        *text = kesp::WarningText{"Warning"};
}

// The setup of the rows that keep the settings as they are. The loop calls setup without a null
// test, so each row has to name a function.
void nothing() {}

} // namespace

TEST(RunChecks, ProblemBitsAttributesAndFinalDestination) {
    using namespace kesp;
    // Point 5 is in the pointlist and point 9 is not, so the two kludges of a pair differ only in
    // whether the lookup finds the point.
    const std::string FMPT5 = kludge("FMPT 5"), FMPT9 = kludge("FMPT 9");
    const std::string TOPT5 = kludge("TOPT 5"), TOPT9 = kludge("TOPT 9");
    // Addressed to the zone gate 2:2/3, the INTL naming a node of zone 3.
    const std::string TO_ZONE3_UNLISTED = kludge("INTL 3:50/9 2:280/7");
    // The same zone gate, but with a listed node as the final destination: 3:50/5 is found where
    // 3:50/9 is not.
    const std::string TO_ZONE3_LISTED = kludge("INTL 3:50/5 2:280/7");
    struct Case {
        const char* name;
        StoredMsg msg;
        // A plain function pointer. The lambdas in the table convert to it only because they
        // capture nothing; they reach settings as a global.
        void (*setup)();
        std::uint16_t status;      // without MF_READ_ONLY
        // The bit 0x0001 is expected in every row, also where from_to is given no attribute. An
        // attribute that survives shows beside it: crash gives 0x0003 when it is kept and 0x0001
        // when it is taken off.
        std::uint16_t attribute;   // of the working header after the checks
        // The text of m.dest after the checks, which is not always the address in the header. A
        // message to the gate 2:2/3 keeps that address while its final node is listed, allowed or
        // not checked, but shows 3:50/9 when that node is unknown.
        const char* dest;
    };
    // The rows go in groups: origin, destination, other zones, crash, file request, attach, in
    // transit and down. In the zone rows the header decides between two paths: net and node 2/3
    // address the gate, while 50/5 under INTL 3:50/5 counts as gated. Where a message would be
    // both gated and unknown, only MF_UNKNOWN_DEST is expected.
    const Case cases[] = {
        {"own point listed as origin", from_to(280, 1, 280, 2, FMPT5), nothing, 0, 0x0001, "2:280/2"},
        {"own point unlisted as origin", from_to(280, 1, 280, 2, FMPT9), nothing,
         MF_UNKNOWN_ORIGIN, 0x0001, "2:280/2"},
        {"own point unlisted, no pointlist statement", from_to(280, 1, 280, 2, FMPT9),
         [] { settings.has_pointlist = false; }, 0, 0x0001, "2:280/2"},
        {"own point unlisted, no bad_origin", from_to(280, 1, 280, 2, FMPT9),
         [] { settings.bad_origin.reset(); }, 0, 0x0001, "2:280/2"},
        {"point of another node is not looked up as an own point",
         from_to(280, 7, 280, 2, kludge("FMPT 3")), nothing, 0, 0x0001, "2:280/2"},
        {"unlisted origin", from_to(280, 99, 280, 2), nothing, MF_UNKNOWN_ORIGIN, 0x0001, "2:280/2"},
        {"unlisted origin in the allow list", from_to(280, 99, 280, 2),
         [] { settings.allow = {{2, 280, 99, 0}}; }, 0, 0x0001, "2:280/2"},
        {"own point listed as destination", from_to(280, 7, 280, 1, TOPT5), nothing, 0, 0x0001,
         "2:280/1.5"},
        {"own point unlisted as destination", from_to(280, 7, 280, 1, TOPT9), nothing,
         MF_UNKNOWN_DEST, 0x0001, "2:280/1.9"},
        {"unlisted destination", from_to(280, 7, 280, 99), nothing, MF_UNKNOWN_DEST, 0x0001,
         "2:280/99"},
        {"final destination in another zone unlisted", from_to(280, 7, 2, 3, TO_ZONE3_UNLISTED),
         nothing, MF_UNKNOWN_DEST, 0x0001, "3:50/9"},
        {"final destination in another zone listed", from_to(280, 7, 2, 3, TO_ZONE3_LISTED),
         nothing, 0, 0x0001, "2:2/3"},
        {"final destination in another zone, no_chk_ozone", from_to(280, 7, 2, 3, TO_ZONE3_UNLISTED),
         [] { settings.check_other_zone = false; }, 0, 0x0001, "2:2/3"},
        {"final destination in another zone allowed", from_to(280, 7, 2, 3, TO_ZONE3_UNLISTED),
         [] { settings.allow = {{3, 50, 9, 0}}; }, 0, 0x0001, "2:2/3"},
        {"gated to a listed node", from_to(280, 7, 50, 5, TO_ZONE3_LISTED), nothing,
         MF_ZONE_GATED, 0x0001, "3:50/5"},
        {"gated to an unlisted node: unknown, not gated", from_to(280, 7, 50, 9, TO_ZONE3_UNLISTED),
         nothing, MF_UNKNOWN_DEST, 0x0001, "3:50/9"},
        {"crash from an own point", from_to(280, 1, 280, 2, FMPT5, ATTR_CRASH), nothing,
         MF_ROUTED_CRASH, 0x0001, "2:280/2"},
        {"crash to an own point", from_to(280, 7, 280, 1, TOPT5, ATTR_CRASH), nothing, 0, 0x0003,
         "2:280/1.5"},
        {"crash routed, no routed_crash", from_to(280, 7, 280, 2, "", ATTR_CRASH),
         [] { settings.routed_crash.reset(); }, 0, 0x0003, "2:280/2"},
        {"file request from an own point", from_to(280, 1, 280, 2, FMPT5, ATTR_FILE_REQUEST),
         nothing, MF_ROUTED_FREQ, 0x0001, "2:280/2"},
        {"file request to an own point", from_to(280, 7, 280, 1, TOPT5, ATTR_FILE_REQUEST), nothing,
         0, 0x0801, "2:280/1.5"},
        {"attach routed", from_to(280, 7, 280, 2, "", ATTR_FILE_ATTACHED), nothing,
         MF_ATTACH_DENIED, 0x0001, "2:280/2"},
        {"attach from an own point", from_to(280, 1, 280, 2, FMPT5, ATTR_FILE_ATTACHED), nothing,
         MF_ATTACH_DENIED, 0x0001, "2:280/2"},
        {"attach to an own point", from_to(280, 7, 280, 1, TOPT5, ATTR_FILE_ATTACHED), nothing, 0,
         0x0011, "2:280/1.5"},
        {"attach from files_global_from_ok", from_to(280, 7, 280, 2, "", ATTR_FILE_ATTACHED),
         [] { settings.files_global_from_ok = {{2, 280, 7, 0}}; }, 0, 0x0011, "2:280/2"},
        {"attach to files_global_to_ok", from_to(280, 7, 280, 2, "", ATTR_FILE_ATTACHED),
         [] { settings.files_global_to_ok = {{2, 280, 2, 0}}; }, 0, 0x0011, "2:280/2"},
        {"attach to files_to_ok only", from_to(280, 7, 280, 2, "", ATTR_FILE_ATTACHED),
         [] { settings.files_to_ok = {{2, 280, 2, 0}}; }, MF_ATTACH_DENIED, 0x0001, "2:280/2"},
        {"in transit to an own point stays", from_to(280, 7, 280, 1, TOPT5, ATTR_IN_TRANSIT),
         nothing, 0, 0x0021, "2:280/1.5"},
        {"in transit from an own point stays, no Local added",
         from_to(280, 1, 280, 2, FMPT5, ATTR_IN_TRANSIT), nothing, 0, 0x0021, "2:280/2"},
        {"origin down", from_to(280, 8, 280, 2), nothing, MF_ORIGIN_DOWN, 0x0001, "2:280/2"},
        {"origin down, no down text", from_to(280, 8, 280, 2), [] { settings.down.reset(); }, 0,
         0x0001, "2:280/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row. The rows change has_pointlist, check_other_zone and the allow
        // lists in the global settings, and later rows expect the starting values again, which
        // all_warnings_defined does not restore.
        NodeWorld world;
        // This order matters: the texts are set first, so that a setup can reset one of them, and
        // both come before the build and the load, which have to see the final settings.
        all_warnings_defined();
        c.setup();
        world.build();
        const Message& m = world.load(c.msg);
        // Just the one bit is masked out, so a problem bit that the row does not name still fails
        // it.
        EXPECT_EQ(m.entry.status & ~MF_READ_ONLY, c.status);
        EXPECT_EQ(m.header.attribute, c.attribute);
        EXPECT_EQ(address_text(m.dest), c.dest);
        // The lines are searched one by one instead of comparing the whole log, so other log lines
        // do not disturb the test.
        for (const std::string& line : world.log_texts())
            EXPECT_EQ(line.find("#1 - "), std::string::npos) << line;   // no mend logged
    }
}

// The list file that defines a zone, named in the diagnoses.
TEST(RunChecks, ZoneListNoteNamesTheFileOfTheZone) {
    NodeWorld world;
    world.build();
    // The zone alone decides: neither 2:280/99 nor 3:7/7 has to be listed for the note to name the
    // file that holds its zone.
    EXPECT_EQ(kesp::zone_list_note({2, 280, 99, 0}), " in NODELIST.TXT");
    EXPECT_EQ(kesp::zone_list_note({3, 7, 7, 0}), " in NODELIST.TXT");
    EXPECT_EQ(kesp::zone_list_note({4, 1, 1, 0}), "");   // zone not listed

    // From here on the settings change without a new build, so the note has to take the name at
    // the time of the call. The resolved name goes before the configured one, and the folder is
    // cut off.
    settings.nodelists[0].resolved_name = "C:\\LISTS\\NODELIST.123";
    EXPECT_EQ(kesp::zone_list_note({2, 280, 99, 0}), " in NODELIST.123");
    // Without a resolved name the configured one is used as it stands, wildcard included.
    settings.nodelists[0].resolved_name.reset();
    settings.nodelists[0].name = "C:\\LISTS\\NODELIST.*";
    EXPECT_EQ(kesp::zone_list_note({2, 280, 99, 0}), " in NODELIST.*");
    // The zones were built from a list that is now gone from the settings, so the note must come
    // back empty and not index into the empty vector.
    settings.nodelists.clear();
    EXPECT_EQ(kesp::zone_list_note({2, 280, 99, 0}), "");
}
