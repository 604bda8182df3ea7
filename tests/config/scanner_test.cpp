// The kesp.cfg scanner: input text -> token kinds, texts and lines.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <random>

#include "config/kespcfg_lex.hpp"
#include "config_test_util.hpp"
#include "host/files.hpp"
#include "support/support.hpp"

using namespace kesp;
using namespace kesp_test;

namespace {

// One row of the accepted-input table. `out` and `err` default to empty, so a row that names
// neither demands that the scanner stays silent on both streams.
struct ScanCase {
    const char* name;
    std::string input;
    std::vector<Scanned> tokens;
    std::string out = "";   // copied to standard output
    std::string err = "";   // boxes, headless
};

// Builds the box expected for one stray character: unexpected(1, 0x3a) ends in "(0x3a)" and a
// newline. The code is unsigned, so a high byte is given as 0xe9 and not as a negative char.
std::string unexpected(unsigned line, unsigned code) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "Error: yylex: KESP.CFG (line %u): unexpected character (0x%02x)\n", line, code);
    return text;
}

class ScannerTest : public testing::TestWithParam<ScanCase> {
protected:
    // config_failed outlives a single case, so each row begins with fresh_settings() and not with
    // what the row before left behind.
    void SetUp() override { fresh_settings(); }
};

TEST_P(ScannerTest, Tokens) {
    const ScanCase& c = GetParam();
    Captured io;
    std::vector<Scanned> tokens = scan_all(c.input, &io);
    EXPECT_EQ(tokens, c.tokens);
    EXPECT_EQ(io.out, c.out);
    EXPECT_EQ(io.err, c.err);
    // A stray character prints a box but is no fault: the rows that expect unexpected() boxes must
    // still leave config_failed false.
    EXPECT_FALSE(config_failed);
}

std::string ctrl_z() { return std::string(1, '\x1a'); }

// The same text can give different tokens by scanner mode: 1:234 is a ZONE_NET after pointnet, but
// elsewhere two WORDs and a box for the colon. Whole-line tokens such as NAME keep their newline
// in the text, with CR LF turned into a single \n. Only the first stray character of a line gets a
// box, so "- * =" expects one. LongestTokenAccepted sits exactly on the limit: "name " (5) plus
// 505 letters plus the newline is 511 characters.
const ScanCase scan_cases[] = {
    {"KeywordsIgnoreCase", "NODE 2:250/100\nnode 2:250/100\n",
     {{NODE, "NODE", 1}, {ADDRESS_3D, "2:250/100", 1}, {NODE, "node", 2},
      {ADDRESS_3D, "2:250/100", 2}}},
    {"ZoneAllUpperCase", "ALLOW 2:ALL\n", {{ALLOW, "ALLOW", 1}, {ADDRESS_ZONE_ALL, "2:ALL", 1}}},
    {"KeywordWithMoreWordCharactersIsWord", "nodes netpathx allowed pointnets\n",
     {{WORD, "nodes", 1}, {WORD, "netpathx", 1}, {WORD, "allowed", 1}, {WORD, "pointnets", 1}}},
    {"WholeLineKeywordWithAttachedCharacters", "namex y\nnodelist x\nnode 1:2/3\n",
     {{NAME, "namex y\n", 1}, {NODELIST, "nodelist x\n", 2}, {NODE, "node", 3},
      {ADDRESS_3D, "1:2/3", 3}}},
    {"AddressForms", "1:234/56 1:234/56.1.2 1:234/all 1:234/56.all 1:all 1:234/56.ALLx\n",
     {{ADDRESS_3D, "1:234/56", 1}, {ADDRESS_4D, "1:234/56.1", 1}, {WORD, ".2", 1},
      {ADDRESS_NET_ALL, "1:234/all", 1}, {ADDRESS_NODE_ALL, "1:234/56.all", 1},
      {ADDRESS_ZONE_ALL, "1:all", 1}, {ADDRESS_NODE_ALL, "1:234/56.ALL", 1}, {WORD, "x", 1}}},
    {"ZoneNetInNormalModeIsNoToken", "1:234\n",
     {{WORD, "1", 1}, {WORD, "234", 1}}, "", unexpected(1, 0x3a)},
    {"PathAndComment", "netpath c:\\mail ; comment node\nidxpath x\n",
     {{NETPATH, "netpath", 1}, {WORD, "c:\\mail", 1}, {IDXPATH, "idxpath", 2}, {WORD, "x", 2}}},
    {"DashSplitsPath", "netpath c:\\fd-2\\mail\n",
     {{NETPATH, "netpath", 1}, {WORD, "c:\\fd", 1}, {WORD, "2\\mail", 1}}, "", unexpected(1, '-')},
    {"SlashSplitsPath", "c:/mail d:e:x\n",
     {{WORD, "c:", 1}, {WORD, "mail", 1}, {WORD, "d:e:x", 1}}, "", unexpected(1, '/')},
    {"CrLfLikeLf", "node 1:2/3\r\nname Joe\r\n;c\r\nkill\r\n",
     {{NODE, "node", 1}, {ADDRESS_3D, "1:2/3", 1}, {NAME, "name Joe\n", 2}, {KILL, "kill\n", 4}}},
    {"LoneCarriageReturn", "node\r 1:2/3\n",
     {{NODE, "node", 1}, {ADDRESS_3D, "1:2/3", 1}}, "", unexpected(1, 0x0d)},
    {"CtrlZEndsInput", "node 1:2/3\n" + ctrl_z() + "name x\n",
     {{NODE, "node", 1}, {ADDRESS_3D, "1:2/3", 1}}},
    {"WarningTextClosedOnlyAtLineStart",
     "bad_origin x ; y\nline one ; node\n end_w\nEND_W\nend_warning\n",
     {{BAD_ORIGIN, "bad_origin x ; y\n", 1}, {TEXT_LINE, "line one ; node\n", 2},
      {TEXT_LINE, " end_w\n", 3}, {TEXT_END, "END_W\n", 4}, {WORD, "end_warning", 5}}},
    {"EmptyTextLines", "down\n\n\nend_warning\n",
     {{DOWN, "down\n", 1}, {TEXT_LINE, "\n", 2}, {TEXT_LINE, "\n", 3},
      {TEXT_END, "end_warning\n", 4}}},
    {"IndentedWarningKeywordIsWord", " bad_origin\nnode bad_origin\n",
     {{WORD, "bad_origin", 1}, {NODE, "node", 2}, {WORD, "bad_origin", 2}}},
    {"WarningKeywordAfterWholeLine", "kill\nno_user\nend_w\n",
     {{KILL, "kill\n", 1}, {NO_USER, "no_user\n", 2}, {TEXT_END, "end_w\n", 3}}},
    {"PointNet", "pointnet 1:234 4:800\nnode 1:2/3\n",
     {{POINTNET, "pointnet", 1}, {ZONE_NET, "1:234", 1}, {ZONE_NET, "4:800", 1},
      {NODE, "node", 2}, {ADDRESS_3D, "1:2/3", 2}}},
    {"PointNetCopiesOtherCharacters", "pointnet 1:234/1 x; 5\nkill\n",
     {{POINTNET, "pointnet", 1}, {ZONE_NET, "1:234", 1}, {KILL, "kill\n", 2}}, "/1x;5"},
    // The end of the file ends a last line that has no newline.
    {"LastLineWithoutNewlineIsWholeLine", "node 1:2/3\nlogfile kesp.log",
     {{NODE, "node", 1}, {ADDRESS_3D, "1:2/3", 1}, {LOGFILE, "logfile kesp.log", 2}}},
    {"LastTextLineWithoutNewlineIsText", "no_user\nHello\nlast words",
     {{NO_USER, "no_user\n", 1}, {TEXT_LINE, "Hello\n", 2}, {TEXT_LINE, "last words", 3}}},
    {"LastEndWithoutNewlineClosesText", "down\nt\nend_w",
     {{DOWN, "down\n", 1}, {TEXT_LINE, "t\n", 2}, {TEXT_END, "end_w", 3}}},
    {"WarningKeywordOnLastLine", "node 1:2/3\nno_user", {{NODE, "node", 1}, {ADDRESS_3D, "1:2/3", 1},
     {NO_USER, "no_user", 2}}},
    {"OneBoxPerLine", "- * =\n/\n",
     {}, "", unexpected(1, '-') + unexpected(2, '/')},
    {"LinesCountedInEveryToken", "name a\nuser b\n\n; c\nbad_gating\nt\nend_w\nnode 1:2/3\n",
     {{NAME, "name a\n", 1}, {USER, "user b\n", 2}, {BAD_GATING, "bad_gating\n", 5},
      {TEXT_LINE, "t\n", 6}, {TEXT_END, "end_w\n", 7}, {NODE, "node", 8},
      {ADDRESS_3D, "1:2/3", 8}}},
    {"HighBytes", "name Jos\xe9\n\xe9\n", {{NAME, "name Jos\xe9\n", 1}}, "", unexpected(2, 0xe9)},
    {"CommentAtEndWithoutNewline", "node ;c", {{NODE, "node", 1}}},
    {"LongestTokenAccepted", "name " + std::string(505, 'a') + "\n",
     {{NAME, "name " + std::string(505, 'a') + "\n", 1}}},
    {"LongCommentSkipped", ";" + std::string(3000, 'c') + "\nkill\n", {{KILL, "kill\n", 2}}},
};

// The generator makes each row's name the last part of the test name, as in
// Cases/ScannerTest.Tokens/AddressForms, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ScannerTest, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             return std::string(info.param.name);
                         });

struct FailCase {
    const char* name;
    std::string input;
    std::string err;
};

class ScannerFailTest : public testing::TestWithParam<FailCase> {
protected:
    void SetUp() override { fresh_settings(); }
};

TEST_P(ScannerFailTest, EndsTheScanOnStandardError) {
    Captured io;
    // The tokens read before the fault are dropped; these rows check just the fault and its
    // message.
    scan_all(GetParam().input, &io);
    EXPECT_TRUE(config_failed);
    EXPECT_EQ(io.err, GetParam().err + "\n");
    // A caller that asks again after the fault must get the end once more, not the text after the
    // bad spot.
    EXPECT_EQ(yylex(), TOKEN_END);
}

// Carries no line number, so one string serves the four modes in the table: normal, comment,
// warning text and pointnet.
const std::string nul_message = "no match in lexical scanner - possible NULL in input";
// The overflow names the file and the line the long token begins on.
std::string overflow_message(unsigned line) {
    return "yylex: KESP.CFG (line " + std::to_string(line) +
           "): lexical input buffer overflowed (more than 511 characters)";
}

const FailCase fail_cases[] = {
    {"NulInNormalMode", std::string("node\0 1:2/3\n", 12), nul_message},
    {"NulInComment", std::string("; a\0b\n", 6), nul_message},
    {"NulInWarningText", std::string("down\nab\0c\nend_w\n", 16), nul_message},
    {"NulInPointNet", std::string("pointnet 1:2 \0\n", 15), nul_message},
    {"WholeLineOverLimit", "name " + std::string(506, 'a') + "\n", overflow_message(1)},
    {"WordOverLimit", "\n\n" + std::string(512, 'w'), overflow_message(3)},
    {"TextLineOverLimit", "down\n" + std::string(600, 't') + "\nend_w\n", overflow_message(2)},
    {"AddressOverLimit", "1:2/" + std::string(600, '3'), overflow_message(1)},
    {"LastLineOverLimitWithoutNewline", "kill\nname " + std::string(4000, 'a'), overflow_message(2)},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScannerFailTest, testing::ValuesIn(fail_cases),
                         [](const testing::TestParamInfo<FailCase>& info) {
                             return std::string(info.param.name);
                         });

// The file is read in 512-byte blocks: a CR LF split between two blocks is still one
// line end, and the tokens after it keep their line.
TEST(ScannerFile, CrLfAcrossBlocks) {
    fresh_settings();
    TempDir dir;
    std::string text = ";" + std::string(510, 'x') + "\r\nnode 1:2/3\r\n";
    // The semicolon and 510 letters fill bytes 0 to 510, so the CR is the last byte of the first
    // block and the LF the first byte of the second. With any other length the test would miss the
    // split.
    ASSERT_EQ(text[511], '\r');
    write_file(dir.file("kesp.cfg"), text);
    HostFile file;
    ASSERT_TRUE(file_open(file, dir.file("kesp.cfg"), OPEN_READ, SHARE_DENY_NONE));
    scanner_start(file);
    EXPECT_EQ(yylex(), NODE);
    EXPECT_EQ(token_line, 2u);
    EXPECT_EQ(yylex(), ADDRESS_3D);
    EXPECT_EQ(yylex(), TOKEN_END);
    // yylineno counts on past the last token: two line ends from a start of 1 give 3.
    EXPECT_EQ(yylineno, 3u);
    EXPECT_FALSE(config_failed);
}

} // namespace

namespace {

// Random texts through the scanner and the parser in the same process: every one
// ends, with or without a fault, and the scanner stays at the end of the input.
TEST(ScannerBadInput, RandomTextsEnd) {
    // The raw output is used with %, since mt19937 yields the same sequence on every standard
    // library while the standard distributions don't have to.
    std::mt19937 random(7);  // fixed seed: failures can be replayed
    // Letters of keywords, address and path characters, line ends and a high byte, so that even
    // rounds can come near real tokens. It holds no NUL; only the odd rounds, which take any byte
    // value, can produce one.
    const std::string alphabet = "nodeallowpointnetbad_originend_wname:/.;_\\ \t\n\r-12\xe9";
    for (int round = 0; round < 2000; ++round) {
        fresh_settings();
        std::string text;
        // From 0 to 1199 bytes: the empty text can occur, and longer ones can exceed both the
        // 512-byte block and the 511-character token limit.
        std::size_t size = random() % 1200;
        for (std::size_t i = 0; i < size; ++i)
            text += round % 2 ? static_cast<char>(random() % 256)
                              : alphabet[random() % alphabet.size()];
        Captured io;
        int result = parse_text(text, &io);
        EXPECT_EQ(result, config_failed ? 1 : 0) << "round " << round;
        EXPECT_EQ(yylex(), TOKEN_END) << "round " << round;
    }
}

} // namespace

namespace {

// A file whose read fails (a directory's descriptor: EISDIR) ends the scan.
TEST(ScannerFile, ReadErrorEndsTheScan) {
    fresh_settings();
    TempDir dir;
    HostFile file;
    file.fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    // Makes sure the descriptor is valid, so that the failure below comes from read() and not from
    // a failed open.
    ASSERT_TRUE(file.is_open());
    testing::internal::CaptureStderr();
    scanner_start(file);
    EXPECT_EQ(yylex(), TOKEN_END);
    // Ends the capture and compares the whole text, so the message must appear exactly once and
    // with nothing around it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "read() in scanner failed\n");
    EXPECT_TRUE(config_failed);
}

} // namespace
