// Kludge lines: which are recognised, what is held from them, what stays in the text.
#include <cstdio>

#include "msg/kludge.hpp"
#include "msg/msg_fixture.hpp"
#include "msg/text.hpp"

namespace {

using kesp_test::escaped;
using KludgeText = kesp_test::MsgFolder;

// The values held after a scan, as one readable line (only what is held).
std::string held(const kesp::Message& m) {
    // Each kind of value is tested on its own and added in a fixed order, so the result follows
    // this function and not the order of the lines in the text. An expected string must list INTL,
    // FMPT, TOPT, MSGID, REPLY, PID, FLAGS, DOMAIN in that order.
    std::string out;
    char part[160];
    auto add = [&](const std::string& text) { out += (out.empty() ? "" : "; ") + text; };
    const kesp::IntlAddresses& i = m.intl;
    // One number other than zero is enough to print INTL; six zeros print nothing.
    if (i.dest_zone || i.dest_net || i.dest_node || i.orig_zone || i.orig_net || i.orig_node) {
        std::snprintf(part, sizeof part, "INTL %u:%u/%u %u:%u/%u", i.dest_zone, i.dest_net,
                      i.dest_node, i.orig_zone, i.orig_net, i.orig_node);
        add(part);
    }
    // Here -1 stands for nothing held, so that a point of 0 still shows: "FMPT 0" in the text
    // gives "FMPT 0", not an empty string.
    if (m.fmpt != -1) add("FMPT " + std::to_string(m.fmpt));
    if (m.topt != -1) add("TOPT " + std::to_string(m.topt));
    if (!m.msgid_address.empty()) {
        // The serial is printed without leading zeros, so 0000abcd in a text is expected as abcd.
        // The buffer holds 159 characters and a NUL and snprintf cuts the rest, so keep addresses
        // in the cases short.
        std::snprintf(part, sizeof part, "MSGID <%s> %x %u:%u/%u.%u", m.msgid_address.c_str(),
                      m.msgid_serial, m.msgid_origin.zone, m.msgid_origin.net,
                      m.msgid_origin.node, m.msgid_origin.point);
        add(part);
    }
    if (!m.reply_address.empty()) {
        std::snprintf(part, sizeof part, "REPLY <%s> %x", m.reply_address.c_str(), m.reply_serial);
        add(part);
    }
    // The angle brackets make a stray blank at either end of the value visible.
    if (!m.pid.empty()) add("PID <" + m.pid + ">");
    if (!m.flags_value.empty()) add("FLAGS <" + m.flags_value + ">");
    if (!m.domain_line.empty()) {
        // The held line carries its SOH and its CR. They are escaped here, which is why the
        // expected string spells them with doubled backslashes.
        std::snprintf(part, sizeof part, "DOMAIN <%s> %u:%u/%u %s %u:%u/%u %s",
                      escaped(m.domain_line).c_str(), m.domain_dest.zone, m.domain_dest.net,
                      m.domain_dest.node, m.domain_dest_name.c_str(), m.domain_orig.zone,
                      m.domain_orig.net, m.domain_orig.node, m.domain_orig_name.c_str());
        add(part);
    }
    return out;
}

// One message text with the settings it is scanned under, what held() must then say, and the text
// that must be left over.
struct ScanCase {
    const char* name;
    std::string text;
    bool domain_map;
    std::string held;
    std::string kept;
};
// Without this googletest would print a failing parameter as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// A hex escape takes in every hex digit after it, so "\x01" stands apart from words that begin
// with A to F, such as FMPT or DOMAIN. Numbers wrap at 16 bits: 65537 - 65536 is held as 1. The
// text with NULs gives its length, as a plain C string would end at the first one.
const ScanCase SCAN_CASES[] = {
    {"intl", "\x01INTL 2:280/2 1:105/3\rHello\r", false, "INTL 2:280/2 1:105/3", "Hello"},
    {"points", "\x01" "FMPT 5\r\x01TOPT 7\rHi", false, "FMPT 5; TOPT 7", "Hi"},
    {"fmpt_zero_held", "\x01" "FMPT 0\rHi", false, "FMPT 0", "Hi"},
    {"numbers_are_16_bit", "\x01" "FMPT 65537\r\x01TOPT -2\rHi", false, "FMPT 1; TOPT -2", "Hi"},
    {"first_that_parses_wins",
     "\x01INTL 2:280/x\r\x01INTL 1:2/3 4:5/6\r\x01INTL 7:8/9 7:8/9\rHi", false,
     "INTL 1:2/3 4:5/6", "Hi"},
    {"failed_line_emptied_and_dropped", "\x01" "FMPT x\rHi\r\x01" "FMPT 3\r", false, "FMPT 3", "Hi"},
    {"prefix_decides", "\x01INTLX 1:2/3 4:5/6\r\x01TOPTION 9\rHi", false, "", "Hi"},
    {"msgid_domain_suffix", "\x01MSGID: 2:280/9@fidonet 1a2b3c4d\rHi", false,
     "MSGID <2:280/9@fidonet> 1a2b3c4d 2:280/9.0", "Hi"},
    {"msgid_point", "\x01MSGID: 2:280/9.5 abc\rHi", false, "MSGID <2:280/9.5> abc 2:280/9.5", "Hi"},
    {"msgid_network_name", "\x01MSGID: fidonet#2:280/9 12345678\rHi", false, "", "Hi"},
    {"msgid_without_serial", "\x01MSGID: 2:280/9\r", false, "", ""},
    // Blanks in a pattern match line ends too, as in the C library: the serial comes
    // from the next line, which stays in the text.
    {"blank_matches_line_end", "\x01MSGID: 2:280/9\rabc\r", false,
     "MSGID <2:280/9> abc 2:280/9.0", "abc"},
    {"reply", "\x01REPLY: 2:280/9 0000abcd\rHi", false, "REPLY <2:280/9> abcd", "Hi"},
    {"pid_several_blanks", "\x01PID:    GoldED 2.50\rHi", false, "PID <GoldED 2.50>", "Hi"},
    {"pid_empty_not_held", "\x01PID:\r", false, "", ""},
    {"flags", "\x01" "FLAGS DIR KFS\rHi", false, "FLAGS <DIR KFS>", "Hi"},
    {"soh_mid_line", "Hello \x01INTL 2:280/2 2:280/1\r\nWorld", false, "INTL 2:280/2 2:280/1",
     "Hello World"},
    {"unrecognised_untouched", "\x01Via Other 2:280/9, x\rText\x01" "CHRS: IBMPC 2\rMore", false,
     "", "\x01Via Other 2:280/9, x\rText\x01" "CHRS: IBMPC 2\rMore"},
    {"domain_off_stays", "\x01" "DOMAIN: 2:280/2 fidonet 90:1/1 other\rHi", false, "",
     "\x01" "DOMAIN: 2:280/2 fidonet 90:1/1 other\rHi"},
    {"domain_on_held", "\x01" "DOMAIN:  2:280/2   fidonet 90:1/1 other\rHi", true,
     "DOMAIN <\\x01DOMAIN: 2:280/2 fidonet 90:1/1 other\\r> 2:280/2 fidonet 90:1/1 other", "Hi"},
    {"domain_on_malformed_dropped", "\x01" "DOMAIN: 2:280/2 fidonet\rHi", true, "", "Hi"},
    {"trailing_blank_lines_trimmed", "Text  \r\n\r\n  \r\x8D", false, "", "Text"},
    {"kludges_at_end_take_line_ends", "Line\r\r\x01PID: X\r", false, "PID <X>", "Line"},
    {"nul_becomes_cr", std::string("A\0B\0", 4), false, "", "A\rB"},
    {"one_byte_piece_kept", "X\x01TOPT 1\r \x01TOPT 2", false, "TOPT 1", "X "},
    {"no_text", "", false, "", ""},
};

class KludgeScan : public kesp_test::MsgFolder, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(KludgeScan, HeldValuesAndKeptText) {
    const ScanCase& c = GetParam();
    // Must be set before load(), where the scan runs. SetUp puts default settings back for each
    // case, so the value doesn't reach the next one.
    kesp::settings.domain_map = c.domain_map;
    kesp_test::StoredMsg msg;
    msg.text = c.text;
    ASSERT_EQ(load(store(1, msg)), kesp::READ_OK);
    EXPECT_EQ(held(message), c.held);
    // Escaped on both sides, so that a failure shows control bytes in readable form.
    EXPECT_EQ(escaped(kept()), escaped(c.kept));
}

// Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, KludgeScan, ::testing::ValuesIn(SCAN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KludgeText, ResetEmptiesKludgeState) {
    kesp_test::StoredMsg msg;
    msg.text = "\x01INTL 2:280/2 1:105/3\r\x01" "FMPT 1\r\x01MSGID: 2:280/9 1\rHi";
    ASSERT_EQ(load(store(1, msg)), kesp::READ_OK);
    // Set by hand, as nothing in the stored text fills it; the check below would otherwise pass
    // without a reset.
    message.tail_line_1 = "\r\x01Zone gated at 2:280/1";
    kesp::reset_message(message);
    EXPECT_EQ(held(message), "");
    EXPECT_TRUE(message.pieces.empty());
    EXPECT_TRUE(message.tail_line_1.empty());
}

// Positions count from 0: a b CR LF take 0 to 3, c d 8D take 4 to 6, e f CR take 7 to 9, g h take
// 10 and 11. The NUL is at 12, where the last line stops because no line end follows it.
TEST_F(KludgeText, NextLine) {
    kesp_test::StoredMsg msg;
    msg.text = "ab\r\ncd\x8D" "ef\rgh";
    ASSERT_EQ(load(store(1, msg)), kesp::READ_OK);
    EXPECT_EQ(kesp::next_line(message, 0), 4u);    // over CR LF
    EXPECT_EQ(kesp::next_line(message, 4), 7u);    // over a soft CR
    EXPECT_EQ(kesp::next_line(message, 7), 10u);   // over a CR
    EXPECT_EQ(kesp::next_line(message, 10), 12u);  // the NUL at the end
}

} // namespace
