// Delivery checks and their actions end to end: returned messages, warnings inside
// messages and as new messages, stripped attributes, mends of local mail and locks,
// each checked byte for byte with the clock fixed and the serials masked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "host/files.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

// MSGID serial of a generated message at the worlds' clock (1000000000 << 4), with its
// last digit masked.
const std::string SERIAL = "b9aca00X";

// Both ends lie in net 280, so a test names its systems by node number alone. Fields not set here
// keep the StoredMsg defaults, and the expectations below rely on two of them: the sender is
// "Alice Sender" and the recipient "Bob Receiver".
StoredMsg message(unsigned orig_node, unsigned dest_node, const std::string& text) {
    StoredMsg msg;
    msg.orig_net = 280;
    msg.orig_node = static_cast<std::uint16_t>(orig_node);
    msg.dest_net = 280;
    msg.dest_node = static_cast<std::uint16_t>(dest_node);
    msg.text = text;
    return msg;
}

// A name stored over an older one: the text and its NUL, the older bytes after it stay.
void store_name(std::string& header, std::size_t offset, const std::string& name) {
    // At most 35 bytes are taken, so a name and its NUL fit the 36 bytes between the from field at
    // offset 0 and the to field at offset 36. Storing "Joe Sysop" over "Alice Sender" puts the NUL
    // at byte 9 and leaves "er" in bytes 10 and 11.
    std::string text = name.substr(0, 35);
    header.replace(offset, text.size(), text);
    header[offset + text.size()] = '\0';
}

// The header of the returned or warning message the program makes from `source` on a
// system whose aka is 280/`own_node`: to the sender (or the operator `to` of the
// origin), from `from`.
std::string returned_header(const StoredMsg& source, const std::string& from,
                            const std::string& to, unsigned own_node, std::uint16_t attribute) {
    // Starting from a copy keeps the subject and the other header fields of the source; only the
    // addresses and the attribute are replaced before the header is rendered. The names are then
    // overlaid on the rendered bytes, because what is left behind a shorter name takes part in the
    // byte comparison.
    StoredMsg r = source;
    r.dest_net = source.orig_net;
    r.dest_node = source.orig_node;
    r.orig_net = 280;
    r.orig_node = static_cast<std::uint16_t>(own_node);
    r.attribute = attribute;
    std::string header = header_bytes(r);
    // The sender's name goes over the old recipient first, and an operator's name then goes over
    // that. For "Bob Receiver", "Alice Sender" and "Ann Second" the field ends up as "Ann Second",
    // a NUL and the "r" of "Sender"; without the first store that last byte would come from the
    // wrong name whenever the two differ.
    store_name(header, 36, source.from_user);
    if (to != source.from_user) store_name(header, 36, to);
    store_name(header, 0, from);
    return header;
}

// The clock value 1000000000 is 0x3B9ACA00; shifted left by 4 its low eight hex digits are
// b9aca000, of which the last is masked to X. A result holding these kludges therefore has to go
// through mask_serials before it is compared.
std::string generated_kludges(const std::string& own) {
    return kludge("MSGID: " + own + " " + SERIAL) + kludge("PID: Kesp 1.44+");
}

// A whole returned or warning message: header, the kludges of a message from `own`,
// warning text and quoted text (`body`), the tail lines, the Via line.
std::string generated(const World& world, const std::string& header, const std::string& own,
                      const std::string& body, const std::string& second_tail = "") {
    // The tail brings its own leading CR, so `body` is given without the final CR of the quoted
    // text. `second_tail` must likewise start with CR and 0x01, and it stands between the "Message
    // returned by" line and the Via line.
    return header + generated_kludges(own) + body + "\r\x01Message returned by " + own +
           second_tail + world.via_end(own);
}

// Expectations are passed through escaped() as well, so both sides are compared in the same
// printable form and a mismatch in control bytes can be read in the test output.
std::string file(const World& world, const std::string& name) {
    return escaped(mask_serials(read_file(world.netmail_file(name))));
}

// The whole line has to match, leading marker and spaces included; a line that merely contains the
// text does not count.
bool has_line(const World& world, const std::string& line) {
    std::vector<std::string> lines = world.log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The '!' lines about message 1 other than its Fr/To/Re lines.
std::vector<std::string> actions(const World& world) {
    // The lines keep their order in the log, so comparing the vector also checks the order of the
    // actions and that there are no others. Only message number 1 is covered: a line starting "!
    // #65535 - " has to be looked for with has_line.
    std::vector<std::string> found;
    for (const std::string& line : world.log_lines())
        if (line.rfind("! #1 - ", 0) == 0) found.push_back(line);
    return found;
}

// The mode bits are read instead of trying to open the file, so the answer is the same for a
// privileged user. The file must exist: when stat fails, the zeroed structure gives false, the
// same answer as for a locked file.
bool owner_writable(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return (st.st_mode & S_IWUSR) != 0;
}

const std::string NUL(1, '\0');

} // namespace

// The returned message replaces the undeliverable one under the same number. The source's 0x01
// before Via becomes '@' in the quote, so the old route line is plain text there, while the new
// message gets a Via line of its own.
TEST(Checks, UnlistedDestinationIsReturnedToItsSender) {
    World world;
    world.warning("bad_destination", {"Sorry, $TOADDR is not listed:", "$DIAG"});
    StoredMsg source = message(2, 99, "Where are you?\r\x01Via Other 2:280/2\r");
    write_message(world.netmail(), 1, source);

    ASSERT_EQ(world.run().exit_code, 0);
    std::string r = returned_header(source, "Joe Sysop", "Alice Sender", 1, 0x0101);
    // The two warning lines are joined by a space and the soft return 0x8D, and the last one ends
    // in a hard CR. The CR that ended the source text is gone, since the tail line supplies one.
    EXPECT_EQ(file(world, "1.msg"),
              escaped(generated(world, r, "2:280/1", "Sorry, 2:280/99 is not listed: \x8D"
                      "destination node unknown in NODELIST.TXT\r"
                      "Where are you?\r@Via Other 2:280/2")));
    EXPECT_EQ(actions(world), std::vector<std::string>{
                                  "! #1 - Returned to \"Alice Sender\" as undeliverable, unknown node"});
    // A returned message counts as processed and as an error too, yet the exit code stays 0.
    EXPECT_TRUE(has_line(world, "% Processed: 1 Skipped: 0 Error: 1")) << world.log();
}

// The diagnosis names the list the look-up searched: the pointlist for a point of the
// node that it lacks (as destination and as origin), the zone's nodelist otherwise.
TEST(Checks, DiagnosisNamesTheListThatWasSearched) {
    struct Case {
        const char* what;
        unsigned orig_node, dest_node;
        const char* kludges;
        const char* diag;
    };
    // Node 1 is listed and its pointlist entry has point 5 only, so point 6 is what fails in the
    // two middle cases. "\x01" and "FMPT" are separate literals because F is a hex digit and would
    // otherwise be read as part of the escape; the T of "TOPT" is not one.
    const Case cases[] = {
        {"an unlisted node", 2, 99, "", "destination node unknown in NODELIST.TXT"},
        {"an own point the pointlist lacks", 2, 1, "\x01TOPT 6\r", "destination node unknown in POINTS.TXT"},
        {"from an own point the pointlist lacks", 1, 2, "\x01" "FMPT 6\r", "origin address unknown in POINTS.TXT"},
        {"from an unlisted node", 99, 2, "", "origin address unknown in NODELIST.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.pointlist = "Boss,2:280/1\r\n,5,Point_Five,Town,Pete_Point,-Unpublished-,300\r\n";
        // Both texts are just the diagnosis in brackets, so one search serves a bad destination,
        // where 1.msg becomes the returned message, and a bad origin, where the warning is put
        // inside 1.msg. The brackets make the search match the whole diagnosis and not a part of
        // it.
        world.warning("bad_destination", {"[$DIAG]"});
        world.warning("bad_origin", {"[$DIAG]"});
        write_message(world.netmail(), 1, message(c.orig_node, c.dest_node, std::string(c.kludges) + "Hi\r"));
        ASSERT_EQ(world.run().exit_code, 0);
        const std::string text = read_message(world.netmail_file("1.msg")).text;
        EXPECT_NE(text.find(std::string("[") + c.diag + "]\r"), std::string::npos) << escaped(text);
    }
}

TEST(Checks, KillOptionSetsKillSentOnReturns) {
    World world;
    world.warning("bad_destination", {"Not listed"});
    write_message(world.netmail(), 1, message(2, 99, "Hi\r"));
    ASSERT_EQ(world.run({"-k"}).exit_code, 0);
    // 0x0181 is the usual 0x0101 of a returned message plus the KillSent bit 0x0080.
    EXPECT_EQ(read_message(world.netmail_file("1.msg")).attribute, 0x0181);
}

// Two worlds stand for two systems on the route, and the expected output of the first is the input
// of the second. The second adds its own tail line and Via line but does not repeat the warning
// text.
TEST(Checks, UnknownOriginIsWarnedOnceAlongTheRoute) {
    World first;
    first.warning("bad_origin", {"Beware: $FMADDR is not listed"});
    StoredMsg source = message(99, 3, "Trust me\r");
    source.attribute = 0x0080;   // KillSent: taken away, the message stays here once sent
    write_message(first.netmail(), 1, source);

    ASSERT_EQ(first.run().exit_code, 0);
    StoredMsg out = source;
    out.attribute = 0x0001;
    // The message came without an INTL, so one is put in front. The warning follows the kludges
    // and precedes the old text, while the "Unknown origin" line goes to the end, where the next
    // system looks for it.
    std::string after_first = header_bytes(out) + kludge("INTL 2:280/3 2:280/99") +
                              "Beware: 2:280/99 is not listed\rTrust me" +
                              "\r\x01Unknown origin at 2:280/1" + first.via_end("2:280/1");
    EXPECT_EQ(file(first, "1.msg"), escaped(after_first));
    EXPECT_EQ(actions(first),
              std::vector<std::string>{"! #1 - Recipient warned as questionable origin"});

    // The next system, 2:280/3, finds the origin unlisted too.
    World second;
    second.akas = {"2:280/3"};
    second.sysop = "Tom_Third";
    second.warning("bad_origin", {"Beware: $FMADDR is not listed"});
    write_file(second.netmail_file("1.msg"), after_first);
    ASSERT_EQ(second.run().exit_code, 0);
    // 190 is the length of the stored message header. Skipping it and the INTL leaves the text as
    // the second system received it, with the first system's warning, tail line and Via line.
    std::string kept = after_first.substr(190 + kludge("INTL 2:280/3 2:280/99").size());
    kept.resize(kept.size() - 2);   // the trailing CR and NUL are trimmed
    EXPECT_EQ(file(second, "1.msg"),
              escaped(header_bytes(out) + kludge("INTL 2:280/3 2:280/99") + kept +
                      "\r\x01Unknown origin at 2:280/3" + second.via_end("2:280/3")));
    EXPECT_EQ(actions(second), std::vector<std::string>{
                                   "! #1 - Recipient previously warned of questionable origin"});
}

// Where an earlier warning line stands decides whether the recipient has been warned.
TEST(Checks, PreviouslyWarnedOnlyByALineOfItsOwn) {
    struct Case {
        const char* text;
        bool warned_before;
    };
    // An earlier warning counts when its 0x01 is the first byte of the text or comes right after a
    // CR. In the fourth text the first occurrence stands in the middle of a line, so the proper
    // line after it has no effect and the recipient is warned again.
    const Case cases[] = {
        {"Hi\r\x01Unknown origin at 2:280/7\r", true},
        {"\x01Unknown origin at 2:280/7\rHi\r", true},
        {"Note: \x01Unknown origin at 2:280/7 was here\r", false},
        // Only the first occurrence is looked at.
        {"Note: \x01Unknown origin at\r\x01Unknown origin at 2:280/7\r", false},
        {"Hi\r", false},
    };
    for (const Case& c : cases) {
        World world;
        world.warning("bad_origin", {"Beware"});
        write_message(world.netmail(), 1, message(99, 3, c.text));
        ASSERT_EQ(world.run().exit_code, 0);
        EXPECT_EQ(actions(world),
                  std::vector<std::string>{
                      c.warned_before ? "! #1 - Recipient previously warned of questionable origin"
                                      : "! #1 - Recipient warned as questionable origin"})
            << escaped(c.text);
        std::string written = read_message(world.netmail_file("1.msg")).text;
        // The log line alone would not show what was written: the warning text must be in the
        // message exactly when no earlier warning was recognised.
        EXPECT_EQ(written.find("Beware") != std::string::npos, !c.warned_before);
    }
}

// The two kinds of questionable origin (2:280/99 unlisted, 2:280/5 down): each looks
// for an earlier line of its own kind only, and the message keeps KillSent only with -k.
TEST(Checks, OriginWarningKindsAndKillSent) {
    struct Case {
        unsigned orig_node;
        const char* text;
        std::vector<std::string> args;
        const char* logged;
        bool warning_inside;
        std::uint16_t attribute;
    };
    // Each message starts with KillSent (0x0080) set. Without -k it is cleared and 0x0001 is left;
    // with -k it stays, giving 0x0081. An "Uncertain" line does not silence the warning for the
    // unlisted node 99, nor an "Unknown" line the one for node 5, which is down.
    const Case cases[] = {
        {99, "Hi\r", {}, "! #1 - Recipient warned as questionable origin", true, 0x0001},
        {99, "Hi\r", {"-k"}, "! #1 - Recipient warned as questionable origin", true, 0x0081},
        {99, "Hi\r\x01Uncertain origin at 2:280/7\r", {}, "! #1 - Recipient warned as questionable origin",
         true, 0x0001},
        {5, "Hi\r", {"-k"}, "! #1 - Recipient warned as node down", true, 0x0081},
        {5, "Hi\r\x01Uncertain origin at 2:280/7\r", {}, "! #1 - Recipient previously warned of node down",
         false, 0x0001},
        {5, "Hi\r\x01Unknown origin at 2:280/7\r", {}, "! #1 - Recipient warned as node down", true, 0x0001},
    };
    for (const Case& c : cases) {
        World world;
        world.nodelist = default_nodelist() + "Down,5,Node_Five,Town,Dan_Down,-Unpublished-,300,XA\r\n";
        world.warning("bad_origin", {"Beware"});
        world.warning("down", {"Beware"});
        StoredMsg source = message(c.orig_node, 3, c.text);
        source.attribute = 0x0080;
        write_message(world.netmail(), 1, source);
        ASSERT_EQ(world.run(c.args).exit_code, 0);
        SCOPED_TRACE(escaped(c.text));
        EXPECT_EQ(actions(world), std::vector<std::string>{c.logged});
        ParsedMsg out = read_message(world.netmail_file("1.msg"));
        EXPECT_EQ(out.text.find("Beware") != std::string::npos, c.warning_inside);
        EXPECT_EQ(out.attribute, c.attribute);
        // The tail line is expected in the cases without a new warning too, so each system on the
        // route leaves its mark whether or not it warned the recipient.
        std::string tail = std::string("\r\x01") + (c.orig_node == 5 ? "Uncertain" : "Unknown") +
                           " origin at 2:280/1" + world.via_end("2:280/1");
        // The min keeps the start position from wrapping below zero when the body is shorter than
        // the expected tail. The test then fails with a readable difference and not with an
        // exception from substr.
        EXPECT_EQ(escaped(out.body.substr(out.body.size() - std::min(out.body.size(), tail.size()))),
                  escaped(tail));
    }
}

// A read-only message that travels on is read-only again after its actions; one that
// has been turned into a returned message is not.
TEST(Checks, ReadOnlyAgainOnlyWhenTheMessageTravelsOn) {
    struct Case {
        const char* name;
        unsigned orig_node, dest_node;
        std::uint16_t attribute;
        bool read_only;
    };
    // The first two cases end as a returned message in 1.msg, which its sender or operator is to
    // get, so the lock is gone. In the other three 1.msg is still the original message on its way,
    // and a stripped attribute is no reason to unlock it.
    const Case cases[] = {
        {"returned, unknown node", 2, 99, 0x0000, false},
        {"returned, routed file request", 2, 3, 0x0800, false},
        {"warned, unknown origin", 99, 3, 0x0000, true},
        {"attach stripped", 2, 3, 0x0010, true},
        {"crash stripped", 2, 3, 0x0002, true},
    };
    for (const Case& c : cases) {
        World world;
        // A text is set up for each of the five checks, because a check without its warning text
        // may do nothing and the case would then prove little.
        for (const char* text : {"bad_destination", "bad_origin", "routed_req", "routed_file",
                                 "routed_crash"})
            world.warning(text, {"Warning"});
        StoredMsg source = message(c.orig_node, c.dest_node, "Hi\r");
        source.attribute = c.attribute;
        std::string path = write_message(world.netmail(), 1, source);
        ASSERT_TRUE(kesp::set_read_only(path, true));
        ASSERT_EQ(world.run().exit_code, 0) << c.name;
        EXPECT_EQ(owner_writable(path), !c.read_only) << c.name;
    }
}

// Without a bad_origin text the check leaves no trace at all: no warning, no "Unknown origin" tail
// line and no '!' line. The message gets only the INTL, the Via line and attribute 0x0001, like
// ordinary mail.
TEST(Checks, UnlistedOriginWithoutWarningTextTravelsPlainly) {
    World world;
    StoredMsg source = message(99, 3, "Trust me\r");
    write_message(world.netmail(), 1, source);
    ASSERT_EQ(world.run().exit_code, 0);
    source.attribute = 0x0001;
    EXPECT_EQ(file(world, "1.msg"), escaped(header_bytes(source) + kludge("INTL 2:280/3 2:280/99") +
                                            "Trust me" + world.via_end("2:280/1")));
    EXPECT_TRUE(actions(world).empty());
}

// Crash mail from 2:280/1 to 2:280/2 passing 2:280/3: the Crash bit goes, the message
// travels on with a tail line, and the operator of 2:280/1 gets a warning. The folder's
// highest number is 65535: the warning becomes 65536.msg.
TEST(Checks, RoutedCrashMailIsStrippedAndItsSenderWarned) {
    World world;
    world.akas = {"2:280/3"};
    world.sysop = "Tom_Third";
    world.warning("routed_crash", {"Crash mail from $FMADDR was routed ($DIAG)"});
    StoredMsg source = message(1, 2, "Urgent\r\x01Via Other 2:280/1\r");
    source.attribute = 0x0002;
    write_message(world.netmail(), 65535, source);

    ASSERT_EQ(world.run().exit_code, 0);
    // The Crash bit 0x0002 is cleared and 0x0001 is set, as on other mail that travels on. The
    // addresses stay as they were.
    StoredMsg travelling = source;
    travelling.attribute = 0x0001;
    EXPECT_EQ(file(world, "65535.msg"),
              escaped(header_bytes(travelling) + kludge("INTL 2:280/2 2:280/1") +
                      "Urgent\r\x01Via Other 2:280/1" + "\r\x01" "Crash attribute stripped at 2:280/3" +
                      world.via_end("2:280/3")));
    // The warning is addressed to the operator listed for 2:280/1, "Joe Sysop", and not to the
    // writer of the message, "Alice Sender". It comes from this system's own sysop and node 3.
    std::string warning = returned_header(source, "Tom Third", "Joe Sysop", 3, 0x0101);
    EXPECT_EQ(file(world, "65536.msg"),
              escaped(generated(world, warning, "2:280/3",
                                "Crash mail from 2:280/1 was routed (routed crash-mail)\r"
                                "Urgent\r@Via Other 2:280/1")));
    EXPECT_TRUE(has_line(world, "! #65535 - Warning to \"Joe Sysop\", routed crash mail"))
        << world.log();
}

// Attribute mends and checks that leave a message alone, by the header's attribute
// before and after and the '!' lines logged.
TEST(Checks, LocalMailMendsAndThingsThatAreAllowed) {
    struct Case {
        const char* name;
        unsigned orig_node, dest_node;
        std::uint16_t attribute_in, attribute_out;
        std::vector<std::string> logged;
    };
    // Crash mail from here keeps its Crash bit and gains Local: 0x0002 + 0x0100 + 0x0001 = 0x0103.
    // Removing 0x0020 from 0x0120 leaves 0x0100, and with 0x0001 that is 0x0101. Mail from node 2
    // is not local, so 0x0020 becomes just 0x0001. The last two cases keep their bits and log
    // nothing.
    const Case cases[] = {
        {"crash from the own address", 1, 3, 0x0002, 0x0103,
         {"! #1 - added LOCAL flag to local message"}},
        {"in transit from here", 1, 3, 0x0120, 0x0101,
         {"! #1 - removed erroneous 'in-transit' flag"}},
        {"in transit to here", 2, 1, 0x0020, 0x0001,
         {"! #1 - removed erroneous 'in-transit' flag"}},
        {"crash to the own node", 2, 1, 0x0002, 0x0003, {}},
        {"attach allowed by both lists", 2, 4, 0x0010, 0x0011, {}},
    };
    for (const Case& c : cases) {
        World world;
        world.warning("routed_crash", {"No crash"});
        world.warning("routed_file", {"No files"});
        world.statements = "files_from_ok 2:280/2\nfiles_to_ok 2:280/4\n";
        StoredMsg source = message(c.orig_node, c.dest_node, "Hi\r");
        source.attribute = c.attribute_in;
        write_message(world.netmail(), 1, source);
        ASSERT_EQ(world.run().exit_code, 0) << c.name;
        EXPECT_EQ(read_message(world.netmail_file("1.msg")).attribute, c.attribute_out) << c.name;
        EXPECT_EQ(actions(world), c.logged) << c.name;
        // Texts for both routed checks are set up, so a check that fired by mistake would leave a
        // warning as message 2.
        EXPECT_FALSE(path_exists(world.netmail_file("2.msg"))) << c.name;
    }
}

TEST(Checks, AttachMatchingOnlyFilesFromOkIsStrippedAndWarned) {
    World world;
    world.warning("routed_file", {"No files through $MYADDR"});
    // The origin 2:280/2 is on the first list, but the destination 2:280/3 is not on the second.
    // An attach passes only when both ends match, as in the table above, where the same message to
    // 2:280/4 is left alone.
    world.statements = "files_from_ok 2:280/2\nfiles_to_ok 2:280/4\n";
    StoredMsg source = message(2, 3, "Files\r");
    source.subject = "C:\\FILES\\A.ZIP";
    source.attribute = 0x0010;
    write_message(world.netmail(), 1, source);

    ASSERT_EQ(world.run().exit_code, 0);
    StoredMsg travelling = source;
    travelling.attribute = 0x0001;
    // Only the attach bit goes: 0x0010 becomes 0x0001 while the subject keeps the file name. The
    // log line checked below still shows "(File Attach)", the state in which the message arrived.
    EXPECT_EQ(file(world, "1.msg"),
              escaped(header_bytes(travelling) + kludge("INTL 2:280/3 2:280/2") + "Files" +
                      "\r\x01" "File attach stripped at 2:280/1" + world.via_end("2:280/1")));
    std::string warning = returned_header(source, "Joe Sysop", "Ann Second", 1, 0x0101);
    EXPECT_EQ(file(world, "2.msg"),
              escaped(generated(world, warning, "2:280/1", "No files through 2:280/1\rFiles")));
    EXPECT_TRUE(has_line(world, "  Re: C:\\FILES\\A.ZIP (File Attach)")) << world.log();
    EXPECT_EQ(actions(world),
              std::vector<std::string>{"! #1 - Warning to \"Ann Second\", routed file attach"});
}

TEST(Checks, DeniedAttachFromAnUnlistedOrigin) {
    World world;
    world.warning("bad_origin", {"Unlisted origin"});
    world.warning("routed_file", {"No files"});
    StoredMsg source = message(99, 3, "Files\r");
    source.attribute = 0x0010;
    write_message(world.netmail(), 1, source);

    ASSERT_EQ(world.run().exit_code, 0);
    StoredMsg travelling = source;
    travelling.attribute = 0x0001;
    // Two checks act on one message. The origin warning goes in front of the text, and at the end
    // the line about the stripped attach stands before the one about the origin, although the log
    // reports the origin first.
    EXPECT_EQ(file(world, "1.msg"),
              escaped(header_bytes(travelling) + kludge("INTL 2:280/3 2:280/99") +
                      "Unlisted origin\rFiles" + "\r\x01" "File attach stripped at 2:280/1" +
                      "\r\x01Unknown origin at 2:280/1" + world.via_end("2:280/1")));
    // Nobody to deliver the warning to: Orphan and HoldForPickup.
    std::string warning = returned_header(source, "Joe Sysop", "Alice Sender", 1, 0x0341);
    // The quote holds the text as it arrived, without the "Unlisted origin" warning put into the
    // travelling message. The warning ends with the unknown-origin line too, after its "Message
    // returned by" line.
    EXPECT_EQ(file(world, "2.msg"),
              escaped(generated(world, warning, "2:280/1", "No files\rFiles",
                                "\r\x01Unknown origin at 2:280/1")));
    EXPECT_EQ(actions(world),
              (std::vector<std::string>{"! #1 - Recipient warned as questionable origin",
                                        "! #1 - Warning to \"Alice Sender\", routed file attach"}));
}

// Mail to zone 3 from a system with an address in zone 2 only goes through the zone
// gate 2:2/3; the sender's operator is told unless no_gate_warn names the sender.
TEST(Checks, ZoneGatedMessageWarningAndItsSuppression) {
    for (bool suppressed : {false, true}) {
        World world;
        // The order of the lines matters: the gate's net 2 has to come before the "Zone,3" line to
        // belong to zone 2, and net 300 after it to belong to zone 3.
        world.nodelist = default_nodelist() +
                         "Host,2,Gates,Town,Gate_Host,-Unpublished-,300,XA\r\n"
                         ",3,Gate_Three,Town,Gate_Keeper,-Unpublished-,300,XA\r\n"
                         "Zone,3,Far,Town,Far_Coordinator,-Unpublished-,300,XA\r\n"
                         "Host,300,Net_300,Town,Far_Host,-Unpublished-,300,XA\r\n"
                         ",1,Far_Node,Town,Far_Sysop,-Unpublished-,300,XA\r\n";
        world.warning("bad_gating", {"Use the gate, $FMUSER"});
        if (suppressed) world.statements = "no_gate_warn 2:280/2\n";
        StoredMsg source = message(2, 1, kludge("INTL 3:300/1 2:280/2") + "Far away\r");
        source.dest_net = 300;
        write_message(world.netmail(), 1, source);

        ASSERT_EQ(world.run().exit_code, 0);
        // Gating changes only the header, which now names net 2, node 3. The INTL keeps the final
        // address 3:300/1, from which the gate can tell where the message is to go.
        StoredMsg travelling = source;
        travelling.dest_net = 2;
        travelling.dest_node = 3;
        travelling.attribute = 0x0001;
        EXPECT_EQ(file(world, "1.msg"),
                  escaped(header_bytes(travelling) + kludge("INTL 3:300/1 2:280/2") + "Far away" +
                          "\r\x01Zone gated at 2:280/1" + world.via_end("2:280/1")));
        EXPECT_TRUE(has_line(world, "  To: Bob Receiver (3:300/1 via 2:2/3)")) << world.log();
        // Suppression concerns the extra message alone: the gated message, compared above, is the
        // same in both rounds. That a warning was held back is still logged.
        if (suppressed) {
            EXPECT_FALSE(path_exists(world.netmail_file("2.msg")));
            EXPECT_EQ(actions(world), std::vector<std::string>{
                                          "! #1 - Zone gate returned warning suppressed"});
        } else {
            std::string warning = returned_header(source, "Joe Sysop", "Ann Second", 1, 0x0101);
            EXPECT_EQ(file(world, "2.msg"),
                      escaped(generated(world, warning, "2:280/1",
                                        "Use the gate, Alice Sender\rFar away")));
            EXPECT_EQ(actions(world), std::vector<std::string>{
                                          "! #1 - Warning to \"Ann Second\", zone gating"});
        }
    }
}

// Unlike an attach or crash mail, a routed file request does not travel on without its attribute:
// the message itself is turned into the returned one, and it goes to the operator of the origin
// instead of the sender.
TEST(Checks, RoutedFileRequestIsReturnedToTheOriginsOperator) {
    World world;
    world.warning("routed_req", {"No requests: $DIAG"});
    StoredMsg source = message(2, 3, "");
    source.subject = "FILES.LST";
    source.attribute = 0x0800;
    write_message(world.netmail(), 1, source);

    ASSERT_EQ(world.run().exit_code, 0);
    std::string r = returned_header(source, "Joe Sysop", "Ann Second", 1, 0x0101);
    // The source has no text, so the CR ending the warning is followed directly by the CR that
    // starts the tail line.
    EXPECT_EQ(file(world, "1.msg"),
              escaped(generated(world, r, "2:280/1", "No requests: routed file request\r")));
    EXPECT_TRUE(has_line(world, "  Re: FILES.LST (File Request)")) << world.log();
    EXPECT_EQ(actions(world), std::vector<std::string>{
                                  "! #1 - Returned to \"Ann Second\", routed file request"});
}

TEST(Checks, OriginMarkedDownWarnsTheRecipient) {
    World world;
    // This list replaces the default one, so that node 2 is present but marked Down. It is
    // therefore found and not treated as unlisted: the "down" text is used and the tail line says
    // "Uncertain" where an unlisted origin gets "Unknown".
    world.nodelist = ";\r\nZone,2,Europe,Town,Zc,-Unpublished-,300,XA\r\n"
                     "Host,280,Net_280,Town,Nh,-Unpublished-,300,XA\r\n"
                     ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
                     "Down,2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA\r\n"
                     ",3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\r\n";
    world.warning("down", {"$FMADDR is down: $DIAG"});
    StoredMsg source = message(2, 3, "Still here\r");
    write_message(world.netmail(), 1, source);

    ASSERT_EQ(world.run().exit_code, 0);
    source.attribute = 0x0001;
    EXPECT_EQ(file(world, "1.msg"),
              escaped(header_bytes(source) + kludge("INTL 2:280/3 2:280/2") +
                      "2:280/2 is down: node down in NODELIST.TXT\rStill here" +
                      "\r\x01Uncertain origin at 2:280/1" + world.via_end("2:280/1")));
    EXPECT_EQ(actions(world), std::vector<std::string>{"! #1 - Recipient warned as node down"});
}

// Recipients on this system are looked up in RemoteAccess's user file when RA is set.
TEST(Checks, UnknownUserIsReturnedOnlyWithTheUserFile) {
    struct Case {
        bool ra;
        const char* to_user;
        bool returned;
        const char* kludges = "";
    };
    // The user file holds "Carol User" and "Bob Receiver". "bob receiver" shows that case is
    // ignored, and "Sysop" is accepted without a record of its own.
    const Case cases[] = {
        {true, "Nobody Here", true},
        {true, "bob receiver", false},
        {true, "Sysop", false},
        {false, "Nobody Here", false},
        {true, "Nobody Here", false, "\x01TOPT 5\r"},   // for a point: not looked up
    };
    for (const Case& c : cases) {
        World world;
        world.warning("no_user", {"No $TOUSER here ($DIAG)"});
        make_dirs(world.path("RA"));
        // After 995 filler bytes comes a string led by its length, 5 for "C:\RA", the folder in
        // which USERS.BBS is written below. The length byte is a string of its own because the C
        // after it would be read as part of the hex escape.
        std::string config_ra(995, '\0');
        config_ra += std::string(1, '\x05') + "C:\\RA" + std::string(200, '\0');
        write_file(world.path("RA/CONFIG.RA"), config_ra);
        std::string users;
        for (const char* name : {"Carol User", "Bob Receiver"}) {
            // A record is 158 bytes with the length of the name in byte 0 and the name from byte
            // 1. The replace swaps equal lengths, so the size stays 158. "Bob Receiver" is in the
            // second record and is found only if the reader steps by exactly that size.
            std::string record(158, '\0');
            record[0] = static_cast<char>(std::string(name).size());
            record.replace(1, std::string(name).size(), name);
            users += record;
        }
        write_file(world.path("RA/USERS.BBS"), users);
        // Both files are written in every case, so the environment variable alone decides whether
        // recipients are looked up.
        if (c.ra) world.env["RA"] = "C:\\RA";
        StoredMsg source = message(2, 1, std::string(c.kludges) + "For you\r");
        source.to_user = c.to_user;
        write_message(world.netmail(), 1, source);

        ASSERT_EQ(world.run().exit_code, 0) << c.to_user;
        if (!c.returned) {
            EXPECT_TRUE(actions(world).empty()) << c.to_user;
            EXPECT_EQ(read_message(world.netmail_file("1.msg")).to_user, c.to_user);
            continue;
        }
        std::string r = returned_header(source, "Joe Sysop", "Alice Sender", 1, 0x0101);
        EXPECT_EQ(file(world, "1.msg"),
                  escaped(generated(world, r, "2:280/1",
                                    "No Nobody Here here (unknown user: Nobody Here)\rFor you")));
        EXPECT_EQ(actions(world), std::vector<std::string>{
                                      "! #1 - Returned, unknown user \"Nobody Here\""});
    }
}

// A message that has come back after passing this system is locked (FLAGS LOK,
// read-only) and nothing else is done to it, whatever other problem it has.
TEST(Checks, RouteErrorLocksTheMessageAndNothingElseHappens) {
    // Node 3 is listed and node 99 is not. Without the lock the second message would be returned
    // as undeliverable, so it shows that the route error comes before that check.
    for (unsigned dest_node : {3u, 99u}) {
        World world;
        world.statements = "crd\n";
        world.warning("bad_destination", {"Not listed"});
        // This system's Via line is followed by one from 2:280/3: the message was here, went on
        // and has come back.
        std::string text = "Loop\r\x01Via Kesp+ 2:280/1, Sep  1 2001 at 10:00\r"
                           "\x01Via Other 2:280/3, Sep  2 2001\r";
        StoredMsg source = message(2, dest_node, text);
        std::string path = write_message(world.netmail(), 1, source);

        ASSERT_EQ(world.run().exit_code, 0);
        source.attribute = 0x0001;
        std::string intl = "INTL 2:280/" + std::to_string(dest_node) + " 2:280/2";
        // The FLAGS kludge goes after the new INTL and before the text. The final CR of the old
        // text is cut off because the tail line starts with one.
        EXPECT_EQ(file(world, "1.msg"),
                  escaped(header_bytes(source) + kludge(intl) + kludge("FLAGS LOK") +
                          text.substr(0, text.size() - 1) +
                          "\r\x01Route error detected at 2:280/1" + world.via_end("2:280/1")));
        EXPECT_FALSE(owner_writable(path));
        EXPECT_EQ(actions(world), std::vector<std::string>{
                                      "! #1 - Route error detected, message locked"});
        EXPECT_FALSE(path_exists(world.netmail_file("2.msg")));

        // The next run finds this system's Via line and no new loop: left alone, locked.
        std::string locked = read_file(path);
        // The log of the first run has to go, or its "message locked" line would be found again by
        // actions() below.
        world.clear_log();
        ASSERT_EQ(world.run().exit_code, 0);
        EXPECT_TRUE(actions(world).empty()) << world.log();
        // Identical bytes mean that the second run added neither another Via line nor a second
        // FLAGS kludge.
        EXPECT_EQ(read_file(path), locked);
        EXPECT_FALSE(owner_writable(path));
    }
}
