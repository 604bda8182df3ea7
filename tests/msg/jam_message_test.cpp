// A JAM message as the stored message the pass works on, and back: the stored form,
// what the pass's own reader takes from it, round trips, and each change written the
// JAM way.
#include "msg/jam_message.hpp"

#include <gtest/gtest.h>

#include "msg/jam_base.hpp"
#include "msg/msg_fixture.hpp"
#include "msg/msgwrite.hpp"
#include "msg/text.hpp"
#include "support/jam_builder.hpp"

namespace {

using namespace kesp;
using kesp_test::escaped;

// Kept without the leading \x01, as a kludge subfield holds it; expected texts that contain it as
// a line put the \x01 in front themselves.
const char* const TRANSIT_VIA = "Via 2:5020/1 @20270104.031600 TestRouter 1.0";

// A transit netmail as the tosser stores it, with a bit of everything.
JamMessage transit() {
    JamMessage m;
    // Each kind of bit is here: Private and Crash have a bit in the stored header, Immediate
    // becomes the word IMM on the FLAGS line, and the netmail type bit has no stored form at all.
    m.header.attribute = JAM_ATTR_PRIVATE | JAM_ATTR_CRASH | JAM_ATTR_TYPE_NET | JAM_ATTR_IMMEDIATE;
    m.header.date_written = 999999000;
    m.header.times_read = 3;
    m.header.reply_to = 70000;   // does not fit the stored message's 16 bits
    // The tests depend on this order, since lines and rebuilt subfields follow it. The
    // destination's domain has no place in the stored form. The trace data is two literals joined
    // into one: 14 digits of time directly followed by the address, from which a Via line is made.
    m.subfields = {
        {JAM_SF_SENDER, 0, "Frank"},        {JAM_SF_RECEIVER, 0, "Grace"},
        {JAM_SF_SUBJECT, 0, "Crash transit"}, {JAM_SF_ORIG_ADDRESS, 0, "2:5020/1.5"},
        {JAM_SF_DEST_ADDRESS, 0, "3:633/2@fidonet"}, {JAM_SF_MSGID, 0, "2:5020/1.5 3b0f8b00"},
        {JAM_SF_PID, 0, "TestEdit 0.1"},    {JAM_SF_KLUDGE, 0, "FLAGS DIR"},
        {JAM_SF_KLUDGE, 0, "CHRS: IBMPC 2"}, {JAM_SF_TIME_ZONE, 0, "0100"},
        {JAM_SF_KLUDGE, 0, TRANSIT_VIA},     {JAM_SF_TRACE, 0, "20270104031700" "2:5020/9999"},
    };
    // No CR at the end: the stored form has to add one before the Via lines, and the way back has
    // to take it off again.
    m.text = "Crash flagged transit.";
    return m;
}

TEST(JamToFts, HeaderAndKludgeLines) {
    const FtsMessage fts = fts_from_jam(transit());
    const MsgHeader& h = fts.header;
    EXPECT_EQ(field_text(h.from_user), "Frank");
    EXPECT_EQ(field_text(h.to_user), "Grace");
    EXPECT_EQ(field_text(h.subject), "Crash transit");
    // 999999000 is 1000 seconds before 1000000000, which is 01:46:40 on 9 September 2001 in UTC;
    // 16 minutes 40 seconds earlier gives 01:30:00.
    EXPECT_EQ(field_text(h.date_time), "09 Sep 01  01:30:00");
    EXPECT_EQ(h.orig_net, 5020);
    EXPECT_EQ(h.orig_node, 1);
    EXPECT_EQ(h.dest_net, 633);
    EXPECT_EQ(h.dest_node, 2);
    EXPECT_EQ(h.attribute, ATTR_PRIVATE | ATTR_CRASH);
    EXPECT_EQ(h.times_read, 3);
    // 70000 becomes 0, meaning no link, rather than its low 16 bits, 4464, which would point at an
    // unrelated message.
    EXPECT_EQ(h.reply_to, 0);
    // INTL names the destination first, and the origin's point 5 goes to FMPT; the destination has
    // no point, so there is no TOPT. IMM joins the FLAGS line the message already had instead of
    // starting a second one. Both Via lines, one from a kludge and one from the trace, move behind
    // the text, and a NUL ends it all. Literals are split after \x01 where the next letter is a
    // hex digit, as in FMPT or CHRS, because the escape would swallow it.
    EXPECT_EQ(escaped(fts.text), escaped(std::string("\x01INTL 3:633/2 2:5020/1\r"
                                                     "\x01" "FMPT 5\r"
                                                     "\x01MSGID: 2:5020/1.5 3b0f8b00\r"
                                                     "\x01PID: TestEdit 0.1\r"
                                                     "\x01" "FLAGS DIR IMM\r"
                                                     "\x01" "CHRS: IBMPC 2\r"
                                                     "\x01TZUTC: 0100\r"
                                                     "Crash flagged transit.\r"
                                                     "\x01Via 2:5020/1 @20270104.031600 TestRouter 1.0\r"
                                                     "\x01Via 2:5020/9999 @20270104.031700\r") +
                                         '\0'));
}

TEST(JamToFts, NamesCutToTheHeaderAndNoZoneNoIntl) {
    JamMessage m;
    // The names of 50 and 40 characters are cut to 35 and the subject of 90 to 71, so the
    // subject's CR and second line fall away with the rest. The REPLY hides a CR and an INTL line
    // inside its data.
    m.subfields = {{JAM_SF_SENDER, 0, std::string(50, 's')}, {JAM_SF_RECEIVER, 0, std::string(40, 'r')},
                   {JAM_SF_SUBJECT, 0, std::string(90, 'j') + "\rsecond line"},
                   {JAM_SF_ORIG_ADDRESS, 0, "280/2"}, {JAM_SF_DEST_ADDRESS, 0, "2:280/1.4"},
                   {JAM_SF_REPLY, 0, "2:280/2 1\r\x01INTL 1:1/1 1:1/1"}};
    const FtsMessage fts = fts_from_jam(m);
    EXPECT_EQ(field_text(fts.header.from_user), std::string(35, 's'));
    EXPECT_EQ(field_text(fts.header.to_user), std::string(35, 'r'));
    EXPECT_EQ(field_text(fts.header.subject), std::string(71, 'j'));
    // The net is still read from an address without a zone.
    EXPECT_EQ(fts.header.orig_net, 280);
    // Without the origin's zone no INTL is made; the point still has its TOPT. A CR
    // inside a subfield cannot start a line of its own.
    EXPECT_EQ(escaped(fts.text), escaped(std::string("\x01TOPT 4\r\x01REPLY: 2:280/2 1 \x01INTL 1:1/1 1:1/1\r") + '\0'));
}

TEST(JamToFts, AttributeBits) {
    // Each row sets one JAM bit and names its stored form: a header bit, a word of the FLAGS line,
    // or neither.
    struct Case {
        std::uint32_t jam;
        std::uint16_t fts;   // 0: a flag of the FLAGS line instead
        const char* flag;
    } cases[] = {
        {JAM_ATTR_LOCAL, ATTR_LOCAL, ""},           {JAM_ATTR_IN_TRANSIT, ATTR_IN_TRANSIT, ""},
        {JAM_ATTR_PRIVATE, ATTR_PRIVATE, ""},       {JAM_ATTR_READ, ATTR_RECD, ""},
        {JAM_ATTR_SENT, ATTR_SENT, ""},             {JAM_ATTR_KILL_SENT, ATTR_KILL_SENT, ""},
        {JAM_ATTR_HOLD, ATTR_HOLD, ""},             {JAM_ATTR_CRASH, ATTR_CRASH, ""},
        {JAM_ATTR_FILE_REQUEST, ATTR_FILE_REQUEST, ""}, {JAM_ATTR_FILE_ATTACH, ATTR_FILE_ATTACHED, ""},
        {JAM_ATTR_RECEIPT_REQUEST, ATTR_RETURN_RECEIPT, ""}, {JAM_ATTR_ORPHAN, ATTR_ORPHAN, ""},
        {JAM_ATTR_ARCHIVE_SENT, 0, "A/S"},          {JAM_ATTR_IMMEDIATE, 0, "IMM"},
        {JAM_ATTR_DIRECT, 0, "DIR"},                {JAM_ATTR_TRUNCATE_FILE, 0, "TFS"},
        {JAM_ATTR_KILL_FILE, 0, "KFS"},             {JAM_ATTR_CONFIRM_REQUEST, 0, "CFM"},
        {JAM_ATTR_LOCKED, 0, "LOK"},
        // No meaning in a stored message: carried in the JAM message only.
        {JAM_ATTR_TYPE_NET, 0, ""},                 {JAM_ATTR_GATE, 0, ""},
        {JAM_ATTR_FORCE_PICKUP, 0, ""},             {JAM_ATTR_NO_DISPLAY, 0, ""},
    };
    for (const Case& c : cases) {
        // Without subfields or text, the stored text can hold nothing but a FLAGS line and the
        // closing NUL.
        JamMessage m;
        m.header.attribute = c.jam;
        const FtsMessage fts = fts_from_jam(m);
        EXPECT_EQ(fts.header.attribute, c.fts) << std::hex << c.jam;
        const std::string flags = *c.flag ? std::string("\x01" "FLAGS ") + c.flag + "\r" : "";
        // The NUL is there even when no line is, so a bit without a flag word gives a text of
        // exactly one byte.
        EXPECT_EQ(fts.text, flags + '\0') << std::hex << c.jam;

        // Back as a new message: the bit again, and the netmail bit.
        const JamMessage back = jam_from_fts(fts, nullptr, 2);
        // A bit with a header bit or a flag word comes back. One with neither, such as
        // JAM_ATTR_GATE, is lost, because a null old message leaves nothing to restore it from,
        // and just the netmail bit remains.
        EXPECT_EQ(back.header.attribute, (c.fts || *c.flag ? c.jam : 0) | JAM_ATTR_TYPE_NET) << std::hex << c.jam;
    }
}

TEST(JamToFts, SubjectOfAFileAttachIsItsFiles) {
    JamMessage m;
    m.header.attribute = JAM_ATTR_FILE_ATTACH | JAM_ATTR_FILE_REQUEST;
    // The explicit lengths keep the NUL inside the data, which a plain literal would end at: 16 +
    // 1 + 5 = 22 for path and alias, 10 + 1 + 6 = 17 for request and password.
    m.subfields = {{JAM_SF_SUBJECT, 0, "Here you are"}, {JAM_SF_FILE, 0, "/srv/files/a.zip"},
                   {JAM_SF_FILE_ALIAS, 0, std::string("/srv/files/b.zip\0B.ZIP", 22)},
                   {JAM_SF_FILE_REQUEST, 0, std::string("NODELIST.*\0secret", 17)}};
    // The files replace the written subject and stand in subfield order, separated by blanks. The
    // alias after the NUL is dropped, while the password after the NUL is kept, marked with "!".
    EXPECT_EQ(field_text(fts_from_jam(m).header.subject), "/srv/files/a.zip /srv/files/b.zip NODELIST.* !secret");
}

// The stored form goes through the pass's own reader: the values it holds are the JAM
// message's, and the Via lines stand where its loop detection looks for them.
using JamThroughThePass = kesp_test::MsgFolder;

// The path returned is what load() takes. Callers in one folder use different numbers, so their
// files stay apart.
std::string write_fts(const std::string& folder, unsigned number, const FtsMessage& fts) {
    const std::string path = folder + "/" + std::to_string(number) + ".msg";
    kesp_test::write_file(path, fts_bytes(fts));
    return path;
}

TEST_F(JamThroughThePass, ReaderHoldsTheJamValues) {
    JamMessage m = transit();
    // Added behind the Via subfields, yet it must reach the reader as a line at the head, where
    // replies are read.
    m.subfields.push_back({JAM_SF_REPLY, 0, "2:5020/1 3b0ed300"});
    ASSERT_EQ(load(write_fts(dir.path, 1, fts_from_jam(m))), READ_OK);
    const Message& held = message;
    EXPECT_EQ(held.intl.dest_zone, 3);
    EXPECT_EQ(held.intl.orig_node, 1);
    EXPECT_EQ(held.fmpt, 5);
    // -1 stands for no TOPT line; 0 would be a point number.
    EXPECT_EQ(held.topt, -1);
    EXPECT_EQ(held.msgid_address, "2:5020/1.5");
    // The serial is held as a number read from hex, while the address in front of it stays text.
    EXPECT_EQ(held.msgid_serial, 0x3b0f8b00u);
    EXPECT_EQ(held.reply_address, "2:5020/1");
    EXPECT_EQ(held.pid, "TestEdit 0.1");
    EXPECT_EQ(held.flags_value, "DIR IMM");
    // The lines whose values were checked above, INTL, FMPT, MSGID, REPLY, PID and FLAGS, are no
    // longer in the kept text. CHRS, TZUTC and the Via lines remain, and the last CR and the NUL
    // are gone.
    EXPECT_EQ(escaped(kept()), escaped("\x01" "CHRS: IBMPC 2\r\x01TZUTC: 0100\rCrash flagged transit.\r"
                                       "\x01Via 2:5020/1 @20270104.031600 TestRouter 1.0\r"
                                       "\x01Via 2:5020/9999 @20270104.031700"));

    // This system's Via line in a kludge subfield, a foreign one after it: handled
    // before, and come back: a loop.
    m = transit();
    // The order of these two matters: the foreign Via must follow this system's own, as that is
    // what shows the message left here and returned.
    m.subfields.push_back({JAM_SF_KLUDGE, 0, "Via Kesp+ 2:280/1, Jan  4 2027 at 03:10"});
    m.subfields.push_back({JAM_SF_KLUDGE, 0, "Via 2:5020/9 @20270104.032000 Other 1.0"});
    ASSERT_EQ(load(write_fts(dir.path, 2, fts_from_jam(m))), READ_OK);
    // The position found here is what check_route_error needs below, so the search has to come
    // first and must succeed.
    auto own = find_own_via(message);
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(message.entry.status & MF_SKIP);
    check_route_error(message, *own);
    EXPECT_TRUE(message.entry.status & MF_ROUTE_ERROR);
}

// The pass's rewrite of a message made from JAM: Crash stripped, a tail line, its Via
// line; back as JAM, everything else of the message as it was.
TEST_F(JamThroughThePass, RewriteBackAsJam) {
    const JamMessage m = transit();
    const std::string path = write_fts(dir.path, 3, fts_from_jam(m));
    ASSERT_EQ(load(path), READ_OK);
    // The complement is an int after promotion; the cast brings it back to the 16 bits of the
    // field.
    message.header.attribute &= static_cast<std::uint16_t>(~ATTR_CRASH);
    // It starts with a CR because the kept text has lost its last one; without it the line would
    // run on from the last Via.
    message.tail_line_2 = "\r\x01" "Crash attribute stripped at 2:280/1";
    ASSERT_EQ(rewrite(), "");
    // The JAM message from before the pass goes in as the old one, and supplies what the stored
    // form could not carry.
    const JamMessage back = jam_from_fts(fts_from_bytes(kesp_test::read_file(path)), &m, 2);

    EXPECT_EQ(back.header.attribute, m.header.attribute & ~JAM_ATTR_CRASH);
    // The file holds 0 here, so the link can only have come from the old message.
    EXPECT_EQ(back.header.reply_to, 70000u);
    EXPECT_EQ(back.header.times_read, 3u);
    // The tail changed, so the Via lines are no longer the old subfields' and are written out in
    // the text: the two old ones, the tail line, then the new Via with the fixture's fixed date.
    EXPECT_EQ(escaped(back.text), escaped(std::string("Crash flagged transit.\r") + "\x01" + TRANSIT_VIA +
                                          "\r\x01Via 2:5020/9999 @20270104.031700"
                                          "\r\x01" "Crash attribute stripped at 2:280/1"
                                          "\r\x01Via Kesp+ 2:280/1" +
                                          kesp_test::FIXED_DATE_LINE));
    // The Via subfields' lines are in the text now, before this system's; everything
    // else is the old subfields, in their order.
    std::vector<JamSubfield> expected;
    // rfind with position 0 tests for a prefix. The FLAGS DIR kludge must survive as it was,
    // without the IMM the stored line had, since that word belongs to the attribute bit.
    for (const JamSubfield& f : m.subfields)
        if (f.id != JAM_SF_TRACE && !(f.id == JAM_SF_KLUDGE && f.data.rfind("Via", 0) == 0)) expected.push_back(f);
    EXPECT_EQ(back.subfields, expected);
}

// Every message of the real sample base, and some made to be awkward, come back
// exactly when the pass changed nothing.
TEST(JamRoundTrip, UnchangedMessageComesBackTheSame) {
    std::vector<JamMessage> messages;
    // Empty when the sample data is not there; the test then runs on the messages made below
    // alone.
    const std::string root = kesp_test::realdata_dir();
    for (const char* stage : {"stage1-toss4", "stage2-toss7", "stage3-maint", "stage4-jamnntpd-post",
                              "stage5-specbase-jamnntpd-post"}) {
        if (root.empty()) break;
        JamBase base;
        std::string error;
        ASSERT_TRUE(jam_open(base, root + "/jam-crashmail/" + stage + "/NETMAIL", false, error)) << error;
        for (std::uint32_t n : jam_numbers_after(base, 0)) {
            JamRead read;
            // A message that cannot be read ends the test, so a damaged sample is not passed over
            // quietly.
            ASSERT_EQ(jam_read_message(base, n, read, error), JAM_OK) << error;
            messages.push_back(read.message);
        }
    }
    messages.push_back(transit());
    JamMessage awkward = transit();
    // The double blank must survive, although the flags are read as separate words.
    awkward.subfields.push_back({JAM_SF_FLAGS, 0, "XMA  HUB"});
    awkward.subfields.push_back({JAM_SF_SEEN_BY, 0, "5020/1 9999"});
    awkward.subfields.push_back({JAM_SF_PATH, 0, "5020/1"});
    awkward.subfields.push_back({JAM_SF_MSGID, 0, "not an address abc"});   // the pass holds only the first
    awkward.subfields.push_back({JAM_SF_SENDER, 0, std::string(60, 'n')});
    // Longer than the 35 characters the stored header takes, so the full name can come back from
    // the old message only. The same holds for the second sender above.
    awkward.subfields[0].data = std::string(50, 'F');
    // The text opens with the same CHRS line the message also has as a subfield, so each copy must
    // return to its own place. The empty line and the blanks at the end, with no CR after them,
    // must not be trimmed.
    awkward.text = "\x01" "CHRS: IBMPC 2\rkludges in the text too\r\r  ";
    messages.push_back(awkward);
    // The length of 24 takes in four NULs: three inside the literal and its own terminator, so the
    // text ends in CR and NUL.
    awkward.text = std::string("\x01" "CHRS: X\0\0a NUL\0inside\r", 24);   // each read by the pass as a CR
    messages.push_back(awkward);
    // Lines of the kinds the pass reads, in the text and in kludge subfields.
    JamMessage kinds;
    // INTL and MSGID stand here as plain kludges rather than as addresses or an id subfield, and
    // must come back as kludges. The byte directly after FLAGS is neither a blank nor a letter.
    kinds.subfields = {{JAM_SF_KLUDGE, 0, "FLAGS\xff"}, {JAM_SF_KLUDGE, 0, "INTL 1:1/1 1:1/2"},
                       {JAM_SF_KLUDGE, 0, "MSGID: 1:1/2 1"}, {JAM_SF_ORIG_ADDRESS, 0, "1:1/2"}};
    // An FMPT without a number, and a second MSGID that differs from the kludge's: neither may be
    // moved, merged or dropped.
    kinds.text = "\x01" "FMPT\r\x01MSGID: 2:2/2 2\rtext\r";
    messages.push_back(kinds);
    // No subfields, no text and a default header: nothing may be invented on the way back.
    JamMessage empty;
    messages.push_back(empty);

    for (std::size_t i = 0; i < messages.size(); ++i) {
        const JamMessage& m = messages[i];
        // The same message serves as source and as old one, which is the case of a pass that
        // changed nothing.
        const JamMessage back = jam_from_fts(fts_from_jam(m), &m, 2);
        EXPECT_EQ(back.subfields, m.subfields) << i;
        EXPECT_EQ(escaped(back.text), escaped(m.text)) << i;
        // Comparing the built headers covers the fixed fields together, the ones without a stored
        // form included.
        EXPECT_EQ(build_message_header(back.header, back.subfields), build_message_header(m.header, m.subfields)) << i;
        // Only one bit changed: the rest is still the message's own, part by part.
        FtsMessage read = fts_from_jam(m);
        // XOR turns Hold on or off, whichever the message lacks, so the stored form differs for
        // every message in the list.
        read.header.attribute ^= ATTR_HOLD;
        const JamMessage held = jam_from_fts(read, &m, 2);
        EXPECT_EQ(held.subfields, m.subfields) << i;
        EXPECT_EQ(escaped(held.text), escaped(m.text)) << i;
        EXPECT_EQ(held.header.attribute, m.header.attribute ^ JAM_ATTR_HOLD) << i;
    }
    // Five messages are made here, so the lower bound holds without samples. With them, at least
    // 25 must come from the bases, which catches bases that open but yield little or nothing.
    EXPECT_GE(messages.size(), root.empty() ? 3u : 30u);
}

// `text` with its first `from` replaced by `to`.
std::string edit(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string. A pattern not found fails the test but hands the text back unchanged; replace() at
    // npos would throw.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One change of the stored form each, and what it makes of the JAM message.
TEST(JamFromFts, ChangesWrittenTheJamWay) {
    const JamMessage m = transit();
    const FtsMessage fts = fts_from_jam(m);
    // Joins the data of all subfields with one id in their order, so one string checks content,
    // count and order together. "(none)" marks an id that is absent.
    const auto data = [](const JamMessage& j, std::uint16_t id) {
        std::string all;
        for (const JamSubfield& f : j.subfields)
            if (f.id == id) all += (all.empty() ? "" : "|") + f.data;
        return all.empty() ? std::string("(none)") : all;
    };
    struct Case {
        const char* what;
        // A plain function pointer, which the lambdas convert to because they capture nothing.
        // Taking the message by value gives each case its own copy of the stored form.
        FtsMessage (*change)(FtsMessage);
        // Just the subfields a case is about; those not listed are not compared.
        std::vector<std::pair<std::uint16_t, std::string>> fields;   // id, its data ("|" between several)
        std::uint32_t attribute;
    };
    // The attribute of a message whose bits did not change. Direct is not in it, as DIR is held by
    // the kludge "FLAGS DIR".
    const std::uint32_t a = m.header.attribute;
    // A value that did not change keeps its old subfield, so the destination still has its
    // "@fidonet" when just the origin's point goes, and loses it when INTL names another node.
    // Flags work alike: an untouched line leaves "FLAGS DIR" alone, but a changed one is taken
    // apart, words with a bit setting it (DIR, LOK) and others, such as XMA, staying in the
    // kludge. The last case replaces the whole header attribute, yet Immediate stays through the
    // FLAGS line and the netmail bit through the old message.
    const Case cases[] = {
        {"zone gated: the INTL names another destination",
         [](FtsMessage f) { f.text = edit(f.text, "INTL 3:633/2", "INTL 3:634/1"); return f; },
         {{JAM_SF_DEST_ADDRESS, "3:634/1"}, {JAM_SF_ORIG_ADDRESS, "2:5020/1.5"}}, a},
        {"the origin's point dropped",
         [](FtsMessage f) { f.text = edit(f.text, "\x01" "FMPT 5\r", ""); return f; },
         {{JAM_SF_ORIG_ADDRESS, "2:5020/1"}, {JAM_SF_DEST_ADDRESS, "3:633/2@fidonet"}}, a},
        {"MSGID changed, REPLY added, PID gone",
         [](FtsMessage f) {
             // Works because the two lines are neighbours in the stored text. The short serial abc
             // comes back padded to eight digits, 00000abc.
             f.text = edit(f.text, "MSGID: 2:5020/1.5 3b0f8b00\r\x01PID: TestEdit 0.1\r",
                           "MSGID: 2:280/1 abc\r\x01REPLY: 2:5020/1.5 3b0f8b00\r");
             return f;
         },
         {{JAM_SF_MSGID, "2:280/1 00000abc"}, {JAM_SF_REPLY, "2:5020/1.5 3b0f8b00"}, {JAM_SF_PID, "(none)"}}, a},
        {"locked: the flags are the lock alone",
         [](FtsMessage f) { f.text = edit(f.text, "FLAGS DIR IMM", "FLAGS LOK"); return f; },
         {{JAM_SF_KLUDGE, std::string("CHRS: IBMPC 2|") + TRANSIT_VIA}, {JAM_SF_FLAGS, "(none)"}},
         (a & ~JAM_ATTR_IMMEDIATE) | JAM_ATTR_LOCKED},
        {"a flag without a bit stays where the message kept its flags",
         [](FtsMessage f) { f.text = edit(f.text, "FLAGS DIR IMM", "FLAGS XMA DIR"); return f; },
         {{JAM_SF_KLUDGE, std::string("FLAGS XMA|CHRS: IBMPC 2|") + TRANSIT_VIA}, {JAM_SF_FLAGS, "(none)"}},
         (a & ~JAM_ATTR_IMMEDIATE) | JAM_ATTR_DIRECT},
        {"a warning before the kludges of the text: they stay subfields",
         [](FtsMessage f) {
             // Ordinary text now stands before CHRS and TZUTC, which still return to their
             // subfields. The Via lines do not: the expected kludges end at CHRS and the trace is
             // gone.
             f.text = edit(f.text, "\x01" "CHRS", "Warning: this netmail went astray.\r\r\x01" "CHRS");
             return f;
         },
         {{JAM_SF_KLUDGE, std::string("FLAGS DIR|CHRS: IBMPC 2")}, {JAM_SF_TIME_ZONE, "0100"}, {JAM_SF_TRACE, "(none)"}},
         a},
        {"a DOMAIN line at the head becomes a kludge subfield",
         [](FtsMessage f) { f.text = "\x01" "DOMAIN: 3:633/2 fidonet 2:5020/1 fidonet\r" + f.text; return f; },
         {{JAM_SF_KLUDGE, std::string("FLAGS DIR|CHRS: IBMPC 2|") + TRANSIT_VIA +
                              "|DOMAIN: 3:633/2 fidonet 2:5020/1 fidonet"}},
         a},
        {"the receiver changed",
         [](FtsMessage f) { kesp::set_field(f.header.to_user, "Grace Hopper"); return f; },
         {{JAM_SF_RECEIVER, "Grace Hopper"}, {JAM_SF_SENDER, "Frank"}}, a},
        {"Crash stripped, Local and Kill/sent set",
         [](FtsMessage f) { f.header.attribute = ATTR_PRIVATE | ATTR_LOCAL | ATTR_KILL_SENT; return f; },
         {}, (a & ~JAM_ATTR_CRASH) | JAM_ATTR_LOCAL | JAM_ATTR_KILL_SENT},
    };
    for (const Case& c : cases) {
        // The old message is the same for all cases, so each result shows the effect of a single
        // change.
        const JamMessage back = jam_from_fts(c.change(fts), &m, 2);
        for (const auto& [id, expected] : c.fields) EXPECT_EQ(data(back, id), expected) << c.what << ", subfield " << id;
        EXPECT_EQ(back.header.attribute, c.attribute) << c.what;
        for (const JamSubfield& f : back.subfields) {
            // rfind at position 0 gives 0 just when the data begins with the word. INTL and FMPT
            // are expressed by the address subfields; a kludge of either would say the same thing
            // twice, and could contradict them.
            EXPECT_NE(f.data.rfind("INTL", 0), 0u) << c.what;
            EXPECT_NE(f.data.rfind("FMPT", 0), 0u) << c.what;
        }
    }
}

TEST(JamFromFts, FileAttachStrippedLosesItsFiles) {
    JamMessage m;
    m.header.attribute = JAM_ATTR_FILE_ATTACH | JAM_ATTR_FILE_REQUEST;
    m.subfields = {{JAM_SF_SUBJECT, 0, "Files"}, {JAM_SF_FILE, 0, "a.zip"}, {JAM_SF_FILE_REQUEST, 0, "B.*"}};
    FtsMessage fts = fts_from_jam(m);
    // Just the bit goes; the header's subject still lists both files. That list is not to be
    // mistaken for a new subject, so "Files" must come back.
    fts.header.attribute &= static_cast<std::uint16_t>(~ATTR_FILE_ATTACHED);
    JamMessage back = jam_from_fts(fts, &m, 2);
    EXPECT_EQ(back.subfields, (std::vector<JamSubfield>{{JAM_SF_SUBJECT, 0, "Files"}, {JAM_SF_FILE_REQUEST, 0, "B.*"}}));
    // This adds to the change above, so both bits are clear now, while the old message still has
    // all three subfields.
    fts.header.attribute &= static_cast<std::uint16_t>(~ATTR_FILE_REQUEST);
    back = jam_from_fts(fts, &m, 2);
    EXPECT_EQ(back.subfields, (std::vector<JamSubfield>{{JAM_SF_SUBJECT, 0, "Files"}}));
}

// A message the pass made (a return): every subfield from its stored form, in order.
TEST(JamFromFts, NewMessage) {
    FtsMessage fts;
    set_field(fts.header.from_user, "Joe Sysop");
    set_field(fts.header.to_user, "Pat Point");
    set_field(fts.header.subject, "unknown node");
    // Two-digit year 91 is read as 1991, giving the 675777600 seconds expected below.
    set_field(fts.header.date_time, "01 Jun 91  12:00:00");
    fts.header.orig_net = 280;
    fts.header.orig_node = 1;
    fts.header.dest_net = 280;
    fts.header.dest_node = 2;
    fts.header.attribute = ATTR_PRIVATE | ATTR_LOCAL;
    // There is no INTL line, so the zone of both addresses has to come from the 2 passed to
    // jam_from_fts. TOPT gives the destination its point 7. "@MSGID" begins with a printable
    // character instead of \x01 and is therefore text.
    fts.text = std::string("\x01TOPT 7\r\x01MSGID: 2:280/1 12345678\r\x01REPLY: 2:280/2.7 00000001\r"
                           "\x01PID: Kesp 1.44+\r\x01" "FLAGS LOK\r") +
               "Your message could not be delivered.\r@MSGID: quoted\r"
               "\r\x01Message returned by 2:280/1\r\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00\r" + '\0';
    const JamMessage back = jam_from_fts(fts, nullptr, 2);
    // The addresses are put together from header, zone and point: net 280, node 2 and TOPT 7 make
    // 2:280/2.7. TOPT and FLAGS leave no subfield of their own.
    EXPECT_EQ(back.subfields, (std::vector<JamSubfield>{
                                  {JAM_SF_SENDER, 0, "Joe Sysop"},
                                  {JAM_SF_RECEIVER, 0, "Pat Point"},
                                  {JAM_SF_SUBJECT, 0, "unknown node"},
                                  {JAM_SF_ORIG_ADDRESS, 0, "2:280/1"},
                                  {JAM_SF_DEST_ADDRESS, 0, "2:280/2.7"},
                                  {JAM_SF_MSGID, 0, "2:280/1 12345678"},
                                  {JAM_SF_REPLY, 0, "2:280/2.7 00000001"},
                                  {JAM_SF_PID, 0, "Kesp 1.44+"},
                              }));
    // Locked comes from the word LOK, the netmail bit from being a new message, the other two from
    // the header.
    EXPECT_EQ(back.header.attribute, JAM_ATTR_PRIVATE | JAM_ATTR_LOCAL | JAM_ATTR_TYPE_NET | JAM_ATTR_LOCKED);
    EXPECT_EQ(back.header.date_written, 675777600u);
    // The text starts after the head's kludges and keeps its later \x01 lines, the Via among them,
    // in place. The last CR stays and the NUL goes.
    EXPECT_EQ(escaped(back.text), escaped("Your message could not be delivered.\r@MSGID: quoted\r"
                                          "\r\x01Message returned by 2:280/1\r\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00\r"));

    // The date text as the stored message has it, read back; what cannot be read is 0.
    for (const auto& [text, seconds] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"01 Jan 80  00:00:00", 315532800u}, {"31 Dec 79  23:59:59", 3471292799u},
             {"1 Jun 91 12:00", 0u}, {"01 Jux 91  12:00:00", 0u}, {"01 Jun 91  25:00:00", 0u}}) {
        // Years from 80 up belong to the 1900s and those below to the 2000s, so 79 is 2079; its
        // seconds exceed a signed 32-bit number but fit the unsigned field. Missing seconds, an
        // unknown month and hour 25 each give 0.
        set_field(fts.header.date_time, text);
        EXPECT_EQ(jam_from_fts(fts, nullptr, 2).header.date_written, seconds) << text;
    }
}

} // namespace
