// The rewrite of a message in place: canonical kludges, kept text, tail lines, the Via
// line with its date, the NUL, the file cut to length, and a full disk.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "msg/msg_fixture.hpp"

namespace {

using kesp_test::escaped;
using kesp_test::FIXED_DATE_LINE;
using kesp_test::OWN_VIA;
using kesp_test::read_file;
using kesp_test::StoredMsg;

class Rewrite : public kesp_test::MsgFolder {
protected:
    StoredMsg msg;

    void SetUp() override {
        // The override hides the base version, so it must be called first; it prepares the
        // settings, the Via list and the message buffer.
        MsgFolder::SetUp();
        // Distinct values in the fill bytes and an attribute bit make a header that was not
        // carried over show up in the comparison.
        msg.fill = std::string("\x02\x00\x05\x00\x01\x00\x00\x07", 8);
        msg.attribute = 0x0100;
    }

    // The header as rewritten: what was stored, with the Private bit.
    std::string header() {
        // Works on a copy, so msg stays as it was stored. The result follows msg and not
        // message.header: a test that changes the working header must make the same change in msg
        // before it calls this.
        StoredMsg h = msg;
        h.attribute |= 0x0001;
        return kesp_test::header_bytes(h);
    }
};

TEST_F(Rewrite, CanonicalKludgesKeptTextViaLineAndCut) {
    // The kludges stand in another order than they are written in, with a second INTL that must
    // vanish and a TOPT 0 that is not written. FMPT 4 splits a line of text, whose halves must
    // join up again. The 300 CRs are trimmed, so the new file is shorter than the old one and
    // stale bytes would remain if it were not cut.
    msg.text = std::string("\x01PID:   Ed 1.0\r") +
               "\x01MSGID: 2:280/9@fidonet abc\r" +
               "\x01INTL 2:280/1 2:280/9\r\x01INTL 1:1/1 1:1/1\r" +
               "\x01" "FMPT 3\r\x01TOPT 0\r" +
               "\x01REPLY: 2:280/1 1a2b3c4d\r\x01" "FLAGS DIR\r" +
               "Hello,\r\nthis is\x01" "FMPT 4\r text.\r\x01Via Other 2:280/9, Jun 1 1991\r" +
               std::string(300, '\r') + "  \r\n";
    std::string path = store(5, msg);
    ASSERT_EQ(load(path), kesp::READ_OK);
    ASSERT_EQ(rewrite(), "");

    std::string expected = header() +
                           "\x01INTL 2:280/1 2:280/9\r"
                           "\x01" "FMPT 3\r"
                           "\x01MSGID: 2:280/9@fidonet 00000abc\r"
                           "\x01REPLY: 2:280/1 1a2b3c4d\r"
                           "\x01PID: Ed 1.0\r"
                           "\x01" "FLAGS DIR\r"
                           "Hello,\r\nthis is text.\r\x01Via Other 2:280/9, Jun 1 1991" +
                           OWN_VIA + FIXED_DATE_LINE + std::string(1, '\0');
    EXPECT_EQ(escaped(read_file(path)), escaped(expected));
    EXPECT_FALSE(folder.file.is_open());
}

TEST_F(Rewrite, NoTextTailLinesAndTheViaOfTheChosenAka) {
    msg.text = "\x01INTL 21:1/100 2:280/9\r\x01TOPT 2\r";
    std::string path = store(6, msg);
    ASSERT_EQ(load(path), kesp::READ_OK);
    // Tail lines bring their own CR in front, as the line ends of the kept text are trimmed. With
    // no text at all that CR is still written, which gives the empty line after TOPT in the
    // expected bytes. They are set after load(), which starts with a fresh message.
    message.tail_line_1 = "\r\x01Zone gated at 2:280/1";
    message.tail_line_2 = "\r\x01" "Crash attribute stripped at 2:280/1";
    // An index into via_list as SetUp fills it: 1 picks the line of 21:1/100.
    message.via_entry = 1;
    message.header.dest_net = 2;   // changes of the working header are written
    ASSERT_EQ(rewrite(), "");

    // The same change as in the working header, so that header() expects it.
    msg.dest_net = 2;
    std::string expected = header() +
                           "\x01INTL 21:1/100 2:280/9\r\x01TOPT 2\r"
                           "\r\x01Zone gated at 2:280/1"
                           "\r\x01" "Crash attribute stripped at 2:280/1"
                           "\r\x01Via Kesp+ 21:1/100" +
                           FIXED_DATE_LINE + std::string(1, '\0');
    EXPECT_EQ(escaped(read_file(path)), escaped(expected));
}

// The held values as kludge lines: INTL and point numbers as signed 16-bit decimals,
// points of 0 or none left out, serials as eight lower-case hex digits, the DOMAIN
// line first and as held.
struct HeldCase {
    const char* name;
    // Sets the fields directly, without a scan, so a case can hold values that no stored text has
    // to produce. Lambdas without captures convert to this pointer type.
    void (*hold)(kesp::Message&);
    std::string kludges;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

// The unsigned INTL numbers come out as signed ones: 65535 - 65536 is -1, 32768 - 65536 is -32768
// and 65534 - 65536 is -2.
const HeldCase HELD_CASES[] = {
    {"intl_signed", [](kesp::Message& m) { m.intl = {65535, 280, 32768, 2, 65534, 1}; },
     "\x01INTL -1:280/-32768 2:-2/1\r"},
    {"points_zero_or_none_left_out", [](kesp::Message& m) { m.fmpt = 0; m.topt = -1; }, ""},
    {"points_topt_first", [](kesp::Message& m) { m.fmpt = -5; m.topt = 7; },
     "\x01TOPT 7\r\x01" "FMPT -5\r"},
    {"serials",
     [](kesp::Message& m) {
         m.msgid_address = "2:280/9@fidonet";
         m.msgid_serial = 0xABC;
         m.reply_address = "2:280/1";
         m.reply_serial = 0xFFFFFFFF;
     },
     "\x01MSGID: 2:280/9@fidonet 00000abc\r\x01REPLY: 2:280/1 ffffffff\r"},
    {"domain_first",
     [](kesp::Message& m) {
         m.flags_value = "LOK";
         m.intl = {3, 50, 5, 2, 280, 7};
         m.domain_line = "\x01" "DOMAIN: 3:50/5 farnet 2:280/7 fidonet\r";
     },
     "\x01" "DOMAIN: 3:50/5 farnet 2:280/7 fidonet\r\x01INTL 3:50/5 2:280/7\r\x01" "FLAGS LOK\r"},
};

class HeldKludges : public Rewrite, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldKludges, WrittenInCanonicalForm) {
    msg.text = "Body";
    std::string path = store(10, msg);
    ASSERT_EQ(load(path), kesp::READ_OK);
    // After load(), which would wipe the values, and before the rewrite that writes them.
    GetParam().hold(message);
    ASSERT_EQ(rewrite(), "");
    std::string expected = header() + GetParam().kludges + "Body" + OWN_VIA + FIXED_DATE_LINE +
                           std::string(1, '\0');
    EXPECT_EQ(escaped(read_file(path)), escaped(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, HeldKludges, ::testing::ValuesIn(HELD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Rewrite, WarningTextParagraphs) {
    msg.text = "Body";
    std::string path = store(7, msg);
    ASSERT_EQ(load(path), kesp::READ_OK);
    message.texts = kesp::MsgTexts{};
    // Lines of one paragraph are joined by a blank and a soft CR (8D). A bar at the end of a line
    // gives a hard CR in its place, and an empty line gives two CRs. $DIAG is replaced by the text
    // passed to rewrite().
    const kesp::WarningText warning = {"Line one", "line two|", "after bar", "", "last $DIAG"};
    ASSERT_EQ(rewrite(&warning, "no such node"), "");

    std::string expected = header() +
                           "Line one \x8Dline two\rafter bar\r\rlast no such node\r"
                           "Body" +
                           OWN_VIA + FIXED_DATE_LINE + std::string(1, '\0');
    EXPECT_EQ(escaped(read_file(path)), escaped(expected));
    EXPECT_EQ(message.texts.diag, "no such node");
}

TEST_F(Rewrite, DateLineSaysUtcWhenAZoneIsSet) {
    ::setenv("TZ", "GMT0", 1);
    // SetUp has cleared TZ, so the zone is set in the test itself. It is cleared again afterwards
    // because the environment belongs to the whole process.
    msg.text = "Body";
    std::string path = store(8, msg);
    ASSERT_EQ(load(path), kesp::READ_OK);
    ASSERT_EQ(rewrite(), "");
    ::unsetenv("TZ");
    std::string expected = header() + "Body" + OWN_VIA + ", Jun  1 1991 at 12:34 UTC\r" +
                           std::string(1, '\0');
    EXPECT_EQ(escaped(read_file(path)), escaped(expected));
}

// A file that may not grow (the disk is full) keeps every byte it had; the handling
// fails with a report that names the message.
TEST_F(Rewrite, NoRoomLeavesTheMessageAsItWas) {
    msg.text = "Short";
    std::string path = store(9, msg);
    std::string before = read_file(path);
    ASSERT_EQ(load(path), kesp::READ_OK);
    // Done in a child process, because the lowered hard limit would stay in force for the tests
    // that follow. The limit is the present size of the file, and the added Via line needs more.
    // SIGXFSZ is ignored so that a write past the limit fails with an error and doesn't kill the
    // child. An empty report exits with 3, so a rewrite that went through fails the test.
    EXPECT_EXIT(
        {
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = before.size();
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const std::string report = rewrite();
            std::fprintf(stderr, "report <%s>\n", report.c_str());
            _exit(report.empty() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "report <write_msg: no room on disk, left unchanged: 9.msg>");
    // Read by the parent, after the child has ended, so it sees what was really left on disk.
    EXPECT_EQ(escaped(read_file(path)), escaped(before));
}

} // namespace
