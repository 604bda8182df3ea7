// Returned and warning messages made from messages of a small node, checked byte for
// byte in the files written (the clock fixed; the low digit of new MSGID serials, which
// comes from the processor clock, masked).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "msg/compose.hpp"
#include "msg/display.hpp"
#include "msg/folder_store.hpp"
#include "msg/returns.hpp"
#include "node_world.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

// The serial of a MSGID made at the world's clock: its seconds shifted by four bits,
// the low digit from the processor clock (masked as X by mask_serials).
const char* const NEW_SERIAL = "8478c40X";

// The destination stays at net 280, node 2, so a test varies only origin and text. Tests that need
// another zone or a point put INTL or FMPT lines into the text.
StoredMsg source(std::uint16_t orig_net, std::uint16_t orig_node, const std::string& text) {
    return routed_msg(orig_net, orig_node, 280, 2, text);
}

// "Sam Sysop" stored over "Alice Sender": the name fields are written the way strcpy
// writes them, so the bytes behind the new NUL keep what they held.
const std::string SAM_OVER_ALICE("Sam Sysop\0er", 12);

// The header of a message from Alice at 2:280/7 as Sam at 2:280/1 returns it.
StoredMsg returned_by_sam(const StoredMsg& msg) {
    // The copy keeps every field not set below. Attribute and text still hold the source's values,
    // so each caller must replace both before comparing whole files.
    StoredMsg returned = msg;
    // "Sam Sysop" and its NUL take 10 bytes of the 12 that "Alice Sender" filled, so "er" is still
    // there behind the NUL and a byte-for-byte comparison has to expect it.
    returned.from_user = SAM_OVER_ALICE;
    returned.to_user = "Alice Sender";
    returned.dest_net = 280;
    returned.dest_node = 7;
    returned.orig_net = 280;
    returned.orig_node = 1;
    return returned;
}

// The lines cover the different line ends: the first runs on into the next with a soft CR, the
// second is closed by "|", "Reason" ends because an empty line follows, and "Sam" ends because it
// is the last line.
const kesp::WarningText RETURN_TEXT = {
    "Your message to $TOUSER at $TOADDR",
    "could not be delivered.|",
    "Reason: $DIAG",
    "",
    "Sam",
};

} // namespace

// From 2:280/7.3 to 2:280/2, returned by 2:280/1 to its sender.
TEST(Return, InTheOwnZoneByteForByte) {
    // Follows one message through make_return(), which turns the message in memory into its own
    // return, and handle(), which writes it over 1.msg with the warning text in front. The whole
    // file is compared, so header, kludge order, quoted text and tail lines are all fixed here.
    NodeWorld world;
    kesp::settings.sysop_name = "Sam Sysop";
    world.build();
    // Every kludge line has its own fate: MSGID becomes REPLY, FMPT 3 becomes TOPT 3, INTL is
    // dropped inside the own zone even though it stands behind the body, and CHRS and Via stay in
    // the text with "@" for SOH.
    StoredMsg msg = source(280, 7,
                           kludge("MSGID: 2:280/7.3 11112222") + kludge("FMPT 3") +
                               kludge("CHRS: LATIN-1 2") + "Hello Bob\r" +
                               kludge("INTL 2:280/2 2:280/7") +
                               "\x01Via SomeMailer 2:280/7 @19910601.110000\r");
    // Of these bits only the file request survives the return; private and local are added. A
    // return that kept crash, file attach or the receipt requests would fail the comparison below.
    msg.attribute = kesp::ATTR_CRASH | kesp::ATTR_FILE_ATTACHED | kesp::ATTR_IN_TRANSIT |
                    kesp::ATTR_KILL_SENT | kesp::ATTR_RETURN_RECEIPT |
                    kesp::ATTR_AUDIT_REQUEST | kesp::ATTR_FILE_REQUEST;
    world.load(msg);
    kesp::make_return(world.message);
    EXPECT_EQ(world.handle(&RETURN_TEXT, "destination node unknown"), "");

    StoredMsg expected = returned_by_sam(msg);
    expected.attribute = kesp::ATTR_PRIVATE | kesp::ATTR_FILE_REQUEST | kesp::ATTR_LOCAL;
    // The new kludge lines come first, then the warning text, then the old text. The CR that ended
    // the old Via line is trimmed and written again in front of "Message returned by", so no empty
    // line appears between them.
    expected.text = kludge("TOPT 3") + kludge(std::string("MSGID: 2:280/1 ") + NEW_SERIAL) +
                    kludge("REPLY: 2:280/7.3 11112222") + kludge("PID: Kesp 1.44+") +
                    "Your message to Bob Receiver at 2:280/2 \x8d"
                    "could not be delivered.\r"
                    "Reason: destination node unknown\r"
                    "\r"
                    "Sam\r"
                    "@CHRS: LATIN-1 2\rHello Bob\r@Via SomeMailer 2:280/7 @19910601.110000"
                    "\r\x01Message returned by 2:280/1"
                    "\r\x01Via Kesp+ 2:280/1" + std::string(WORLD_DATE);
    EXPECT_EQ(escaped(mask_serials(world.file_of(1))), escaped(message_bytes(expected)));
}

// Each case changes one setting or flag against the same source message and checks the sender
// name, the attribute word and the complete list of kludge lines.
TEST(Return, SettingsShapeTheReturn) {
    struct Case {
        const char* name;
        bool sysop_name;
        bool kill;
        kesp::NetAddress main;
        bool read_only;
        bool forceintl;
        std::string from_user;
        std::uint16_t attribute;
        std::vector<std::string> kludges;
    };
    const std::string msgid = std::string("MSGID: 2:280/1 ") + NEW_SERIAL;
    // Without a sysop name the program signs as "Kesp". The kill setting adds 0x0080 to the usual
    // 0x0101. A point aka shows up twice, as FMPT 9 and as ".9" in the MSGID, and forceintl puts
    // an INTL line first even inside one zone.
    const Case cases[] = {
        {"no sysop name", false, false, {2, 280, 1, 0}, false, false, "Kesp", 0x0101,
         {msgid, "PID: Kesp 1.44+"}},
        {"kill", true, true, {2, 280, 1, 0}, false, false, "Sam Sysop", 0x0181,
         {msgid, "PID: Kesp 1.44+"}},
        {"own aka a point", true, false, {2, 280, 1, 9}, false, false, "Sam Sysop", 0x0101,
         {"FMPT 9", "MSGID: 2:280/1.9 8478c40X", "PID: Kesp 1.44+"}},
        {"read-only source", true, false, {2, 280, 1, 0}, true, false, "Sam Sysop", 0x0101,
         {msgid, "PID: Kesp 1.44+", "FLAGS LOK"}},
        {"forceintl", true, false, {2, 280, 1, 0}, false, true, "Sam Sysop", 0x0101,
         {"INTL 2:280/7 2:280/1", msgid, "PID: Kesp 1.44+"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWorld world;
        // The settings are global, so they are filled in after the world is constructed and before
        // build(), the order kept by the tests here that change settings.
        if (c.sysop_name) kesp::settings.sysop_name = "Sam Sysop";
        kesp::settings.kill = c.kill;
        kesp::settings.akas = {c.main};
        kesp::settings.forceintl = c.forceintl;
        world.build();
        world.load(source(280, 7, kludge("FLAGS DIR") + "Hi\r"));
        // The flag is set on the loaded entry, not through the mode of the file, so the case tests
        // only what the return makes of it: a FLAGS LOK line.
        if (c.read_only) world.message.entry.status |= kesp::MF_READ_ONLY;
        kesp::make_return(world.message);
        EXPECT_EQ(world.handle(), "");
        ParsedMsg out = parse_message(mask_serials(world.file_of(1)));
        EXPECT_EQ(out.from_user, c.from_user);
        EXPECT_EQ(out.attribute, c.attribute);
        // Comparing the whole list checks the order too, and shows that the source's own FLAGS DIR
        // line is not carried into the return.
        EXPECT_EQ(out.kludges, c.kludges);
    }
}

// From 1:100/7 to this system 2:280/1, which has no aka in zone 1.
TEST(Return, ToAnotherZoneThroughTheGate) {
    // The gate from zone 2 to zone 1 is node 2:2/1. When it is listed, the header sends the return
    // there; when it is not, the header holds the sender's own 100/7. The INTL line names the
    // final address 1:100/7 in both cases.
    for (bool gate_listed : {true, false}) {
        SCOPED_TRACE(gate_listed ? "gate listed" : "gate not listed");
        NodeWorld world;
        if (!gate_listed) {
            // This must match the line in the world's nodelist exactly. If it does not, find()
            // gives npos and erase() throws, so the test fails instead of quietly running with the
            // gate still listed.
            std::string gate_line = ",1,Gate_To_One,Europe,Gus_Gate,2-1,9600,CM\r\n";
            world.nodelist.erase(world.nodelist.find(gate_line), gate_line.size());
        }
        world.build();
        // The header has only net and node; the INTL line is what places the sender in zone 1.
        world.load(source(100, 7, kludge("INTL 2:280/2 1:100/7") + "Hi\r"));
        kesp::make_return(world.message);
        EXPECT_EQ(world.handle(), "");
        ParsedMsg out = parse_message(mask_serials(world.file_of(1)));
        EXPECT_EQ(out.dest_net, gate_listed ? 2 : 100);
        EXPECT_EQ(out.dest_node, gate_listed ? 1 : 7);
        EXPECT_EQ(out.orig_net, 280);
        EXPECT_EQ(out.orig_node, 1);
        // A missing gate alone must not mark the return as undeliverable, because the sender's
        // node itself can still be found.
        EXPECT_EQ(out.attribute & (kesp::ATTR_ORPHAN | kesp::ATTR_HOLD), 0);
        EXPECT_EQ(out.kludges, (std::vector<std::string>{
                                   "INTL 1:100/7 2:280/1",
                                   std::string("MSGID: 2:280/1 ") + NEW_SERIAL,
                                   "PID: Kesp 1.44+"}));
    }
}

// Node 2:280/99 is not in the nodelist, so a return to it gets the orphan and hold bits, together
// 0x0240. The test reads them from the header in memory right after make_return() and writes no
// file.
TEST(Return, UnknownOriginIsHeldAsOrphan) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "allowed" : "unknown");
        NodeWorld world;
        // ANY in the node field makes the entry cover the whole of net 2:280, node 99 included,
        // which is enough to keep both bits off.
        if (allowed) kesp::settings.allow = {{2, 280, kesp::ANY, 0}};
        world.build();
        world.load(source(280, 99, "Hi\r"));
        kesp::make_return(world.message);
        EXPECT_EQ(world.message.header.attribute & 0x0240, allowed ? 0 : 0x0240);
    }
}

// A name may fill all 36 bytes of its field with no NUL behind it. Reading it as a plain C string
// would run on into the next field, so the test checks where the copied name stops.
TEST(Return, FullSenderNameWithoutNul) {
    NodeWorld world;
    world.build();
    std::string bytes = message_bytes(source(280, 7, "Hi\r"));
    // The finished bytes are patched because the sender field is the first 36 bytes of the header;
    // this leaves no terminator in it.
    bytes.replace(0, 36, std::string(36, 'F'));
    write_file(world.netmail + "/1.msg", bytes);
    world.load_file(1);
    kesp::make_return(world.message);
    EXPECT_EQ(world.handle(), "");
    ParsedMsg out = read_message(world.netmail + "/1.msg");
    // "Kesp" and its NUL replace five bytes and the other 31 keep their F.
    EXPECT_EQ(out.header.substr(0, 36), std::string("Kesp") + '\0' + std::string(31, 'F'));
    // In the recipient field the name is cut to 35 characters so that the terminating NUL fits.
    EXPECT_EQ(out.header.substr(36, 36), std::string(35, 'F') + '\0');
    EXPECT_TRUE(out.ends_with_single_nul);
}

// --- the warning text ------------------------------------------------------------------

TEST(WarningText, ParagraphsAndLineBreaks) {
    struct Case {
        kesp::WarningText text;
        std::string written;
    };
    // A "|" ends the line with a CR, and one at the end of a line adds nothing more. Without it, a
    // line followed by a non-empty one gets a space and a soft CR, while a line before an empty
    // one, or the last line, gets a CR. So "A|B" before "C" gives "A", CR, "B", space, soft CR,
    // "C", CR.
    const Case cases[] = {
        {{"One|", "Two"}, "One\rTwo\r"},
        {{"One", "Two"}, "One \x8dTwo\r"},
        {{"One", "", "Two"}, "One\r\rTwo\r"},
        {{"One"}, "One\r"},
        {{""}, "\r"},
        {{"A|B", "C"}, "A\rB \x8d" "C\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.written));
        NodeWorld world;
        world.build();
        world.load(source(280, 7, "Body\r"));
        // There is no make_return() here: the warning goes in front of the text of a message that
        // stays addressed as it was. The diagnosis may be null when the text does not use $DIAG.
        EXPECT_EQ(world.handle(&c.text, nullptr), "");
        ParsedMsg out = parse_message(world.file_of(1));
        EXPECT_EQ(escaped(out.after_kludges.substr(0, c.written.size() + 4)),
                  escaped(c.written + "Body"));
    }
}

// The substituted line is 120 + 1 + 35 + 1 + 100 + 4 = 261 characters long, and must arrive uncut
// with the old body straight after its CR.
TEST(WarningText, SubstitutedLinesPast127CharactersStayWhole) {
    NodeWorld world;
    world.build();
    world.load(source(280, 7, "Body\r"));
    // 35 characters is the longest name a 36-byte field can hold together with its NUL.
    world.message.texts.from_user = std::string(35, 'S');
    const std::string long_line = std::string(120, 'x') + " $FMUSER $DIAG end";
    const kesp::WarningText text = {long_line};
    EXPECT_EQ(world.handle(&text, std::string(100, 'd').c_str()), "");
    ParsedMsg out = parse_message(world.file_of(1));
    std::string expected =
        std::string(120, 'x') + " " + std::string(35, 'S') + " " + std::string(100, 'd') + " end\rBody";
    EXPECT_EQ(out.after_kludges.substr(0, expected.size()), expected);
    EXPECT_TRUE(out.ends_with_single_nul);
}

// Replacement goes variable by variable in a fixed order, not from left to right through the line,
// so text put in by one variable can itself be changed by a later one.
TEST(SubstituteVars, EachVariableOnceInTableOrder) {
    kesp::MsgTexts texts;
    texts.my_addr = "2:280/1";
    texts.to_addr = "2:280/2";
    texts.from_addr = "2:280/7.3";
    texts.to_user = "$MYADDR";           // an earlier name stays as it is
    texts.from_user = "Al|$DIAG";        // a later name is replaced too
    texts.diag = "no route";
    struct Case {
        std::string line;
        std::string result;
    };
    // Each variable is replaced at its first place only, so a second $DIAG stays. Names are
    // matched by case but not by word end, so $TOADDRESS becomes the address followed by "ESS".
    // The "|" inside the sender's name stays a "|": only those of the line itself become CRs.
    const Case cases[] = {
        {"$MYADDR $TOADDR $FMADDR", "2:280/1 2:280/2 2:280/7.3"},
        {"Diag: $DIAG and $DIAG", "Diag: no route and $DIAG"},
        {"one|two||", "one\rtwo\r\r"},
        {"to $TOUSER", "to $MYADDR"},
        {"from $FMUSER", "from Al|no route"},
        {"$myaddr $TOADDRESS", "$myaddr 2:280/2ESS"},
        {"$DIAG$MYADDR", "no route2:280/1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(escaped(kesp::substitute_vars(texts, c.line)), escaped(c.result));
    }
}

// --- the date line ---------------------------------------------------------------------

TEST(DateLine, ZoneVariablesAndLocaltz) {
    struct Case {
        const char* tz;
        const char* kesptz;
        bool localtz;
        std::string date;
    };
    // The fixed clock is 12:00 UTC. With no zone variable the time gets no suffix, even with
    // localtz. KESPTZ wins over TZ: the last case gives 04:00 PST, where EST would give 07:00. The
    // date is in June, yet the expected zone is PST, eight hours back, with no daylight saving.
    const Case cases[] = {
        {nullptr, nullptr, false, ", Jun  1 1991 at 12:00\r"},
        {nullptr, nullptr, true, ", Jun  1 1991 at 12:00\r"},
        {"PST8PDT", nullptr, false, ", Jun  1 1991 at 12:00 UTC\r"},
        {nullptr, "PST8PDT", true, ", Jun  1 1991 at 04:00 PST\r"},
        {"EST5EDT", "PST8PDT", true, ", Jun  1 1991 at 04:00 PST\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.date));
        NodeWorld world;
        kesp::settings.localtz = c.localtz;
        world.build();
        world.load(source(280, 7, "Hi\r"));
        if (c.tz) ::setenv("TZ", c.tz, 1);
        if (c.kesptz) ::setenv("KESPTZ", c.kesptz, 1);
        // The variables are set after build(), so the zone has to be read again before the return
        // is dated.
        kesp::read_zone();
        kesp::make_return(world.message);
        EXPECT_EQ(world.handle(), "");
        std::string bytes = world.file_of(1);
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
        // The zone is put back before the assertion that can leave the test, so a failure in one
        // case cannot carry its zone into later tests.
        kesp::read_zone();
        std::string tail = std::string("\r\x01Message returned by 2:280/1\r\x01Via Kesp+ 2:280/1") +
                           c.date + '\0';
        // Without this check a file shorter than the tail would make the subtraction below wrap
        // around.
        ASSERT_GE(bytes.size(), tail.size());
        EXPECT_EQ(escaped(bytes.substr(bytes.size() - tail.size())), escaped(tail));
    }
}

// Serials keep their time-based form (seconds << 4, the processor clock below, which
// stands still under a fixed clock) but never repeat: each is greater than the one
// before, within a run and across runs through the state file in the index folder;
// a state file that is missing, garbled or behind the clock leaves the clock to decide.
TEST(NewSerial, GrowWithinARunAndAcrossRuns) {
    NodeWorld world;
    world.build();
    const std::string state = world.index + "/KESP_ID.SER";
    const std::uint32_t first = kesp::new_serial();
    // The shift is done in 32 bits and drops the top bits of the seconds: 675777600 << 4 becomes
    // 8478c400 in hex.
    EXPECT_EQ(first, 675777600u << 4);
    std::uint32_t last = first;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t serial = kesp::new_serial();
        EXPECT_GT(serial, last);
        last = serial;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08x\n", last);
    // The state file holds the last serial issued, as eight lowercase hex digits and a newline,
    // and is already up to date while the run goes on.
    EXPECT_EQ(read_file(state), text);

    // The next run, a second later: 16 serials further by the clock, fewer than this
    // run has issued.
    ::setenv("KESP_CLOCK", "675777601", 1);
    // Forgetting the serials in memory stands for the start of a new run, so the state file is all
    // that is left of the earlier ones.
    kesp::reset_serials();
    // The clock now offers the first serial plus 16, but at least 100 more have been issued since
    // the first, so the saved value decides and counting goes on from it.
    EXPECT_EQ(kesp::new_serial(), last + 1);
    // The last value is a valid number but lies below 8478c410, the serial the clock gives now, so
    // it must not pull the serials back.
    for (const char* saved : {"", "zzzzzzzz\n", "8478c028\n"}) {
        SCOPED_TRACE(std::string("state file \"") + saved + "\"");
        if (*saved) write_file(state, saved);
        else std::filesystem::remove(state);
        kesp::reset_serials();
        EXPECT_EQ(kesp::new_serial(), 675777601u << 4);
    }
}

// Whatever stands at the state file's temporary name (left by a killed run, or put
// there by another account) is never written through: it goes, and the state file is
// kept all the same. Only what cannot be taken away stops it, and the box says why.
TEST(NewSerial, StateFileKeptWhateverStandsAtItsTemporaryName) {
    NodeWorld world;
    world.build();
    const std::string state = world.index + "/KESP_ID.SER";
    const std::string temp = world.index + "/KESP_ID.NEW";
    // The link targets lie in a folder of their own, so anything written through a link shows up
    // there.
    TempDir outside;
    const std::string decoy = outside.file("decoy");
    write_file(decoy, "outside\n");
    enum Kind { LEFTOVER, DANGLING_LINK, LINK_OUTSIDE, HARD_LINK, FIFO, FOLDER };
    const struct { const char* what; Kind kind; } cases[] = {
        {"a leftover file", LEFTOVER}, {"a dangling symbolic link", DANGLING_LINK},
        {"a link to a file outside", LINK_OUTSIDE}, {"a second hard link", HARD_LINK},
        {"a FIFO", FIFO}, {"a folder", FOLDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a state file, so finding one afterwards proves that this case
        // wrote it. Removing a link here leaves its target alone.
        std::filesystem::remove_all(temp);
        std::filesystem::remove(state);
        switch (c.kind) {
        case LEFTOVER: write_file(temp, "ffffffff\n"); break;
        case DANGLING_LINK: std::filesystem::create_symlink(outside.file("made"), temp); break;
        case LINK_OUTSIDE: std::filesystem::create_symlink(decoy, temp); break;
        // Both names share one file, so truncating or writing the temporary name in place would
        // change the decoy as well.
        case HARD_LINK: std::filesystem::create_hard_link(decoy, temp); break;
        // Opening a FIFO for writing normally waits for a reader, so code that simply opened the
        // name would hang here and not merely fail.
        case FIFO: ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); break;
        case FOLDER: std::filesystem::create_directory(temp); break;
        }
        kesp::reset_serials();
        // Only new_serial() runs while stderr is captured, so the text holds nothing but its own
        // boxes.
        testing::internal::CaptureStderr();
        const std::uint32_t serial = kesp::new_serial();
        const std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(decoy), "outside\n");
        EXPECT_FALSE(std::filesystem::exists(outside.file("made")));
        // A folder is the one thing here that is not cleared away. The serial is still issued, but
        // no state file appears, and the box names both the state file and the temporary path that
        // blocked it.
        if (c.kind == FOLDER) {
            EXPECT_FALSE(std::filesystem::exists(state));
            EXPECT_EQ(boxes, "Error: new_serial: can't write: " + world.index + "\\KESP_ID.SER (" + temp +
                                 ": not a regular file (folder))\n");
            continue;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%08x\n", serial);
        EXPECT_EQ(read_file(state), text);
        EXPECT_EQ(boxes, "");
    }
}

// Many returns in one run, and more in a run a second later: no serial twice.
TEST(NewSerial, ReturnsOfTwoRunsCarryDistinctSerials) {
    // Each run returns 40 messages, but one second moves the clock only 16 serials on. By the
    // clock alone the second run would start among the serials of the first, so the test passes
    // only if the state file carries over.
    World world;
    world.warning("bad_destination", {"No such node"});
    std::vector<std::string> serials;
    for (int run = 0; run < 2; ++run) {
        for (unsigned n = 1; n <= 40; ++n) {
            StoredMsg msg;
            msg.orig_node = 2;
            msg.dest_node = 99;
            msg.text = "Lost number " + std::to_string(n) + "\r";
            // The second run's files get numbers 41 to 80, so the returns of the first run stay in
            // the folder beside them.
            write_message(world.netmail(), 40 * run + n, msg);
        }
        ASSERT_EQ(world.run().exit_code, 0);
        world.clock += 1;
        for (unsigned n = 1; n <= 40; ++n) {
            ParsedMsg returned = read_message(world.netmail() + "/" + std::to_string(40 * run + n) + ".msg");
            ASSERT_FALSE(returned.kludges.empty());
            ASSERT_EQ(returned.kludges[0].rfind("MSGID: 2:280/1 ", 0), 0u) << returned.kludges[0];
            // "MSGID: 2:280/1 " is 15 characters long, so what remains is the serial in hex.
            serials.push_back(returned.kludges[0].substr(15));
        }
    }
    // Each serial being greater than the one before rules out any repeat among all 80. It also
    // requires the returns to be made in the order of the file numbers.
    for (std::size_t i = 1; i < serials.size(); ++i)
        EXPECT_GT(std::stoul(serials[i], nullptr, 16), std::stoul(serials[i - 1], nullptr, 16)) << i;
}

// --- the warning to the sysop of the origin ----------------------------------------------

TEST(AddressToSysop, OwnPointForeignPointAndUnlistedNode) {
    struct Case {
        const char* name;
        std::uint16_t orig_node;
        std::string fmpt;
        std::string sender;
        std::string recipient;
        std::int16_t topt;
    };
    // Point 5 of the own node is in the pointlist, so its own name and TOPT 5 are used. Point 6 is
    // not: the name falls back to the node's sysop while the point number stays. Mail from a
    // foreign point goes to the sysop of its node, without a point, and an unlisted node leaves
    // the sender's name in place.
    const Case cases[] = {
        {"own point", 1, kludge("FMPT 5"), "Pete Point", "Paula Point", 5},
        {"own point not in the pointlist", 1, kludge("FMPT 6"), "Pete Point", "Sam Sysop", 6},
        {"foreign point", 7, kludge("FMPT 3"), "Arthur Point", "Alice Sender", 0},
        {"node not in the list", 99, "", "Zed Unknown", "Zed Unknown", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeWorld world;
        world.build();
        StoredMsg msg = source(280, c.orig_node, c.fmpt + "Hi\r");
        msg.from_user = c.sender;
        world.load(msg);
        // make_return() addresses the message to its sender; address_to_sysop() then works on that
        // result and may change name and point, so it has to come second.
        kesp::make_return(world.message);
        kesp::address_to_sysop(world.message);
        EXPECT_EQ(kesp::field_text(world.message.header.to_user), c.recipient);
        EXPECT_EQ(world.message.topt, c.topt);
    }
}

// --- new warning files -------------------------------------------------------------------

// The warning is written whole under a temporary name first; it then takes the first
// number nobody uses, passing over files the mailer stored meanwhile.
TEST(NewWarningFile, TakesTheNextNumberNobodyUses) {
    NodeWorld world;
    world.build();
    world.load(source(280, 7, "Hi\r"));
    world.store.begin_handling(world.message);
    world.store.rewrite(world.message, kesp::compose_message(world.message, nullptr, nullptr), false);
    write_file(world.netmail + "/5.msg", "five");
    write_file(world.netmail + "/6.msg", "six, stored by the mailer meanwhile");
    // Both numbers tried first, 5 and 6, are taken by files written after the store was set up.
    world.store.next_netmail_number = 5;
    ASSERT_TRUE(world.store.open_new_message(world.message));
    kesp::make_return(world.message);
    ASSERT_TRUE(world.store.add_message(kesp::compose_message(world.message, nullptr, nullptr)));
    // Until the handling is finished the warning exists only under a name made from the handled
    // message's file name; 7.msg must not be visible half done.
    EXPECT_TRUE(path_exists(world.netmail + "/1.msg.kesp-warning"));
    EXPECT_FALSE(path_exists(world.netmail + "/7.msg"));
    ASSERT_EQ(world.finish(), "");
    // 5 and 6 are skipped and 7 is used, so the next search starts at 8.
    EXPECT_EQ(world.store.next_netmail_number, 8u);
    EXPECT_EQ(read_file(world.netmail + "/5.msg"), "five");
    EXPECT_EQ(read_file(world.netmail + "/6.msg"), "six, stored by the mailer meanwhile");
    EXPECT_EQ(read_message(world.netmail + "/7.msg").from_user, "Kesp");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(world.netmail),
                            std::filesystem::directory_iterator()),
              4);   // 1, 5, 6 and 7: no temporary file is left
}

// A warning about a routed crash mail, written into a new file beside the message.
TEST(NewWarningFile, WarningWrittenToTheOriginSysop) {
    // The original is written and sent on first; a second handling then makes the warning from the
    // same message in memory. The test checks that the warning lands in 2.msg and leaves 1.msg
    // alone.
    NodeWorld world;
    kesp::settings.sysop_name = "Sam Sysop";
    world.build();
    StoredMsg msg = source(280, 7, kludge("MSGID: 2:280/7 00000001") + "Hi\r");
    world.load(msg);
    EXPECT_EQ(world.handle(), "");   // the message travels on
    std::string travelling = world.file_of(1);
    // A handling with a new message only.
    world.store.begin_handling(world.message);
    ASSERT_TRUE(world.store.open_new_message(world.message));
    // This changes only the message in memory. 1.msg stays as it is because this handling calls
    // add_message() and not rewrite().
    kesp::make_return(world.message);
    kesp::address_to_sysop(world.message);
    const kesp::WarningText text = {"Crash mail to $TOADDR was sent on normally."};
    world.store.add_message(kesp::compose_message(world.message, &text, "routed crash-mail"));
    EXPECT_EQ(world.finish(), "");

    EXPECT_EQ(world.file_of(1), travelling);
    // The sysop listed for node 7 is Alice Sender, the sender herself, so address_to_sysop()
    // leaves the same header as a plain return.
    StoredMsg expected = returned_by_sam(msg);
    expected.attribute = kesp::ATTR_PRIVATE | kesp::ATTR_LOCAL;
    expected.text = kludge(std::string("MSGID: 2:280/1 ") + NEW_SERIAL) +
                    kludge("REPLY: 2:280/7 00000001") + kludge("PID: Kesp 1.44+") +
                    "Crash mail to 2:280/2 was sent on normally.\rHi"
                    "\r\x01Message returned by 2:280/1"
                    "\r\x01Via Kesp+ 2:280/1" + std::string(WORLD_DATE);
    EXPECT_EQ(escaped(mask_serials(world.file_of(2))), escaped(message_bytes(expected)));
}

// No room for the warning: the handling fails, and its report gives the host path and
// the reason; nothing is written.
TEST(NewWarningFile, FolderThatCannotTakeAFileIsReported) {
    NodeWorld world;
    world.build();
    // A file stands where the folder should be.
    const std::string blocked = world.dir.file("blocked");
    write_file(blocked, "not a folder");
    // A separate store is opened on the file, so creating anything below it fails with "Not a
    // directory" whatever rights the test runs with.
    kesp::FolderStore store(blocked);
    store.next_netmail_number = 3;
    kesp::Message m;
    // Only the file name is taken from this path; the folder comes from the store, as the report
    // below shows.
    m.path = world.netmail + "/4.msg";
    store.begin_handling(m);
    EXPECT_FALSE(store.open_new_message(m));
    std::string report;
    // The failed open is remembered: finish_handling() fails as well and hands over the reason.
    EXPECT_FALSE(store.finish_handling(m, report));
    EXPECT_EQ(report, "new_warning_file: can't create: " + blocked + "\\4.msg.kesp-warning (" + blocked +
                          "/4.msg.kesp-warning: Not a directory)");
    // A failed attempt uses up no number.
    EXPECT_EQ(store.next_netmail_number, 3u);
    EXPECT_EQ(read_file(blocked), "not a folder");
}

// --- crossing domains --------------------------------------------------------------------

TEST(DomainGate, MessageBetweenTwoDomains) {
    NodeWorld world;
    kesp::settings.domain_map = true;
    kesp::settings.nodelists[0].domain = "fidonet";
    kesp::NodelistSpec far;
    far.name = world.lists + "/FARNET.TXT";
    far.domain = "farnet";
    kesp::settings.nodelists.push_back(far);
    // The second list gives zone 4 a domain of its own and has to be on disk before build() reads
    // the lists.
    write_file(world.lists + "/FARNET.TXT",
               crlf_lines({"Zone,4,Far_Zone,Far,Fay_Zonefour,4-4,9600,CM",
                           "Host,40,Far_Net,Far,Flo_Host,4-40,9600,CM",
                           ",4,Far_Four,Far,Fiona_Four,4-44,9600,CM"}));
    world.build();
    // The header still says 280/2; it is the INTL line that sends the message to 4:40/4 and so
    // into the other domain.
    world.load(source(280, 7, kludge("INTL 4:40/4 2:280/7") + "Hi\r"));
    ParsedMsg out = world.rewrite();
    // The gate puts its own address 2:280/1 in place of the sender's in INTL and header, so the
    // DOMAIN line is where the original 2:280/7 is kept, each address followed by its domain.
    EXPECT_EQ(out.kludges, (std::vector<std::string>{"DOMAIN: 4:40/4 farnet 2:280/7 fidonet",
                                                     "INTL 4:40/4 2:280/1"}));
    EXPECT_EQ(out.orig_net, 280);
    EXPECT_EQ(out.orig_node, 1);
    EXPECT_NE(out.text.find(std::string("Hi\r\x01" "Domain gated at 2:280/1@fidonet\r\x01Via Kesp+ 2:280/1@fidonet")),
              std::string::npos);

    // Once the DOMAIN line is held, nothing gates again.
    world.message.tail_line_1.clear();
    std::string line = world.message.domain_line;
    // The tail line was cleared beforehand, so a second gating would show by filling it again.
    kesp::domain_gate(world.message);
    EXPECT_EQ(world.message.domain_line, line);
    EXPECT_TRUE(world.message.tail_line_1.empty());
}

// The domain map is on, but both addresses lie in fidonet, so no DOMAIN line is added and the
// origin stays node 7. The INTL line is written although the message came without one.
TEST(DomainGate, SameDomainOrNoneLeavesTheMessage) {
    NodeWorld world;
    kesp::settings.domain_map = true;
    kesp::settings.nodelists[0].domain = "fidonet";
    world.build();
    world.load(source(280, 7, "Hi\r"));
    ParsedMsg out = world.rewrite();
    EXPECT_EQ(out.kludges, std::vector<std::string>{"INTL 2:280/2 2:280/7"});
    EXPECT_EQ(out.orig_node, 7);
}
