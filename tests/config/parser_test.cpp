// The kesp.cfg statements: what each stores, its checks and messages, error recovery.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "config/kespcfg.hpp"
#include "config/kespcfg_lex.hpp"
#include "config/load_config.hpp"
#include "config/settings.hpp"
#include "host/screen.hpp"
#include "config_test_util.hpp"

using namespace kesp;
using namespace kesp_test;

namespace {

// The parser leaves its results in the shared settings object, so SetUp() renews it before each
// test. Tests that need values already taken from FrontDoor write them into settings by hand
// before they parse.
class ParserTest : public testing::Test {
protected:
    void SetUp() override { fresh_settings(); }
    // Parses `text`, expecting it to be read to its end; returns standard error.
    std::string parse_ok(const std::string& text) {
        // A result of 0 does not mean input without errors: recoverable faults are printed and
        // parsing goes on. A test that cares about them has to compare the returned text.
        Captured io;
        EXPECT_EQ(parse_text(text, &io), 0) << io.err;
        EXPECT_FALSE(config_failed);
        return io.err;
    }
    // Parses `text`, expecting a fault that ends the run; returns standard error.
    std::string parse_fatal(const std::string& text) {
        // The counterpart of parse_ok(): here the result must be 1 and config_failed must be set.
        // Whatever was stored before the fault stays in settings, so a test can still look at it
        // afterwards.
        Captured io;
        EXPECT_EQ(parse_text(text, &io), 1);
        EXPECT_TRUE(config_failed);
        return io.err;
    }
};

TEST_F(ParserTest, NodeAddresses) {
    // An address without a point gets point 0, so 2:250/100 is stored as {2, 250, 100, 0}. A
    // statement takes several addresses, and a second node statement appends to the same list.
    EXPECT_EQ(parse_ok("node 2:250/100 2:250/100.1\nnode 1:2/3.0\n"), "");
    EXPECT_EQ(settings.akas, (AkaList{{2, 250, 100, 0}, {2, 250, 100, 1}, {1, 2, 3, 0}}));
}

TEST_F(ParserTest, NodeWithAllEndsTheRun) {
    EXPECT_EQ(parse_fatal("node 1:2/3\nnode 2:250/all 1:2/4\n"),
              "Error: KESP.CFG (line 2): specific address required '2:250/all'\n");
    EXPECT_EQ(settings.akas, (AkaList{{1, 2, 3, 0}}));
}

TEST_F(ParserTest, PatternListsTakeEveryAddressForm) {
    // Statements are not bound to lines: the addresses of the next line continue it.
    parse_ok("allow 2:all 1:234/all\n1:234/56.all 1:234/56\n");
    // "all" fills its own position and those after it with ANY, so 2:all becomes {2, ANY, ANY,
    // ANY}. A point that is simply left out is 0 and not ANY, which is why 1:234/56 and
    // 1:234/56.all are different patterns.
    EXPECT_EQ(settings.allow, (AddrPatternList{{2, ANY, ANY, ANY}, {1, 234, ANY, ANY},
                                               {1, 234, 56, ANY}, {1, 234, 56, 0}}));
}

TEST_F(ParserTest, EachPatternKeywordFillsItsList) {
    // Pointers to members let one loop check a keyword against its own list and against the
    // others. A new pattern keyword needs a row here to be covered.
    const std::pair<const char*, AddrPatternList Settings::*> lists[] = {
        {"no_gate_ok", &Settings::no_gate_ok},
        {"no_gate_to", &Settings::no_gate_to},
        {"no_gate_warn", &Settings::no_gate_warn},
        {"allow", &Settings::allow},
        {"files_to_ok", &Settings::files_to_ok},
        {"files_from_ok", &Settings::files_from_ok},
        {"files_global_to_ok", &Settings::files_global_to_ok},
        {"files_global_from_ok", &Settings::files_global_from_ok},
    };
    for (const auto& [keyword, field] : lists) {
        fresh_settings();
        parse_ok(std::string(keyword) + " 3:4/5.6\n");
        // With one pattern parsed, the keyword's own list must hold one entry and the others none.
        // This catches a keyword that is wired to another list, or to two lists at once.
        for (const auto& [other, other_field] : lists)
            EXPECT_EQ((settings.*other_field).size(), other == keyword ? 1u : 0u)
                << keyword << " filled " << other;
        EXPECT_EQ((settings.*field), (AddrPatternList{{3, 4, 5, 6}})) << keyword;
    }
}

TEST_F(ParserTest, MatchForms) {
    // The first operand is zone:net or a zone alone, and the number after it is the address index.
    // Without a net, 0 is stored, as "match 1 2" shows.
    parse_ok("match 1:234 1\nmatch 1 2\nmatch 70000 -1\n");
    // ASSERT rather than EXPECT, because the lines below index the vector and must not run if
    // entries are missing.
    ASSERT_EQ(settings.zone_match.size(), 3u);
    EXPECT_EQ(settings.zone_match[0].zone, 1);
    EXPECT_EQ(settings.zone_match[0].net, 234);
    EXPECT_EQ(settings.zone_match[0].aka_index, 1);
    EXPECT_EQ(settings.zone_match[1].zone, 1);
    EXPECT_EQ(settings.zone_match[1].net, 0);
    EXPECT_EQ(settings.zone_match[1].aka_index, 2);
    // Numbers are kept to 16 bits, as scanf's %hu keeps them.
    EXPECT_EQ(settings.zone_match[2].zone, 70000 % 65536);
    // 70000 wraps to 4464 (70000 - 65536) and -1 to 65535. Neither is refused, unlike the
    // out-of-range values of nodelist_max_age.
    EXPECT_EQ(settings.zone_match[2].aka_index, 0xFFFF);
}

TEST_F(ParserTest, UnreadableMatchEndsTheRun) {
    // Two ways to be unreadable: an operand that is not a number, and a missing index. The line in
    // the message is that of the match statement itself.
    EXPECT_EQ(parse_fatal("kill\nmatch x\n"), "Error: KESP.CFG (line 2): invalid match command\n");
    fresh_settings();
    EXPECT_EQ(parse_fatal("match 1:234\n"), "Error: KESP.CFG (line 1): invalid match command\n");
}

TEST_F(ParserTest, MatchWithFrontDoorTableGivesOneNotice) {
    // With this value set, two match statements give a single notice, yet both entries are still
    // stored.
    settings.frontdoor_config = 2;
    EXPECT_EQ(parse_ok("match 1 0\nmatch 2 1\n"), "Use FrontDoor 2+ zone matching table\n");
    EXPECT_EQ(settings.zone_match.size(), 2u);
}

TEST_F(ParserTest, EveryNoticeRingsTheBell) {
    settings.frontdoor_config = 2;
    settings.sysop_name = "Fd Sysop";
    settings.netmail_path = "C:\\FD\\MAIL";
    // bells_rung() is compared before and after, so only the bells of this parse count. The four
    // expected are for name, netpath, match and point_host.
    const int before = bells_rung();
    EXPECT_EQ(parse_ok("name x\nnetpath y\nmatch 1 0\npoint_host\ntext\nend_w\n"),
              "Using FrontDoor SysOp name\nUsing FrontDoor netmail path\n"
              "Use FrontDoor 2+ zone matching table\n"
              "KESP.CFG (line 4): point_host not enabled in this version\n");
    EXPECT_EQ(bells_rung() - before, 4);
}

TEST_F(ParserTest, NameAndUserUnderscores) {
    // A value is one word, so underscores stand for the blanks in a name and are turned into them.
    // Further words on the line are dropped without a message: "name Joe Sysop" stores just "Joe".
    parse_ok("name Joe_Sysop\nuser Jane_Doe more\nuser Bob\n");
    EXPECT_EQ(settings.sysop_name, "Joe Sysop");
    EXPECT_EQ(settings.users, (std::vector<std::string>{"Jane Doe", "Bob"}));
    fresh_settings();
    parse_ok("name Joe Sysop\n");
    EXPECT_EQ(settings.sysop_name, "Joe");
}

TEST_F(ParserTest, SecondNameWithoutFrontDoorIsAnError) {
    // A second name is a recoverable error and the first value wins. A second netpath, in
    // contrast, ends the run.
    EXPECT_EQ(parse_ok("name First\nname Second\n"),
              "Error: KESP.CFG (line 2): SysOp name redefined\n");
    EXPECT_EQ(settings.sysop_name, "First");
}

TEST_F(ParserTest, NameAfterFrontDoorNameIsANotice) {
    // The same clash as in the test before, but with frontdoor_config set the message becomes a
    // notice without a line number. The stored name is kept in both cases.
    settings.frontdoor_config = 1;
    settings.sysop_name = "Fd Sysop";
    EXPECT_EQ(parse_ok("name Other\n"), "Using FrontDoor SysOp name\n");
    EXPECT_EQ(settings.sysop_name, "Fd Sysop");
}

TEST_F(ParserTest, WholeLineWithoutWordIsBadStatement) {
    EXPECT_EQ(parse_ok("name\nuser   \nlogfile ; x\n"),
              "Error: KESP.CFG (line 1): bad configuration statement\n"
              "Error: KESP.CFG (line 2): bad configuration statement\n");
    // "logfile ; x" has the word ";".
    EXPECT_EQ(settings.log_file, ";");
    EXPECT_FALSE(settings.sysop_name);
    EXPECT_TRUE(settings.users.empty());
}

TEST_F(ParserTest, LongWordsAreCutTo255) {
    // The surplus is dropped silently: of 300 letters the first 255 are stored.
    parse_ok("name " + std::string(300, 'n') + "\n");
    EXPECT_EQ(settings.sysop_name, std::string(255, 'n'));
}

TEST_F(ParserTest, LogfileRedefinedKeepsTheFirst) {
    EXPECT_EQ(parse_ok("logfile c:\\fd\\kesp.log\nlogfile other.log\n"),
              "Error: KESP.CFG (line 2): logfile redefined\n");
    // The log file name is stored in upper case, whereas netpath, idxpath and badpath keep the
    // case they were written in.
    EXPECT_EQ(settings.log_file, "C:\\FD\\KESP.LOG");
}

TEST_F(ParserTest, NodelistMaxAge) {
    // Absent: off. The keyword begins with "nodelist" and must not be taken for a list.
    parse_ok("nodelist c:\\nl\\nodelist\n");
    // An empty optional means the statement was not given. It cannot be confused with a limit of
    // 0, since 0 is refused as input.
    EXPECT_FALSE(settings.nodelist_max_age);
    fresh_settings();
    // The mixed case shows that keywords are matched without regard to case. The single nodelist
    // entry checked below proves that the longer keyword did not add one of its own.
    parse_ok("NodeList_Max_Age 14\nnodelist c:\\nl\\nodelist\n");
    EXPECT_EQ(settings.nodelist_max_age, std::optional<std::uint16_t>(14));
    ASSERT_EQ(settings.nodelists.size(), 1u);
    EXPECT_EQ(settings.nodelists[0].name, "C:\\NL\\NODELIST");

    fresh_settings();
    // Giving the limit twice is recoverable and keeps the first value, 21. A value that cannot be
    // read ends the run instead, as the cases in fatal_cases show.
    EXPECT_EQ(parse_ok("nodelist_max_age 21\nnodelist_max_age 7\n"),
              "Error: KESP.CFG (line 2): nodelist_max_age redefined\n");
    EXPECT_EQ(settings.nodelist_max_age, std::optional<std::uint16_t>(21));
}

TEST_F(ParserTest, NodelistKeep) {
    // Absent: nothing is removed. Like nodelist_max_age, it is not taken for a list.
    parse_ok("nodelist c:\\nl\\nodelist\n");
    EXPECT_FALSE(settings.nodelist_keep);
    fresh_settings();
    // Both longer keywords stand before a real nodelist statement, so a mix-up among the three
    // would show as a wrong number or an extra list entry.
    parse_ok("Nodelist_Keep 3\nnodelist_max_age 14\nnodelist c:\\nl\\nodelist\n");
    EXPECT_EQ(settings.nodelist_keep, std::optional<std::uint16_t>(3));
    EXPECT_EQ(settings.nodelist_max_age, std::optional<std::uint16_t>(14));
    ASSERT_EQ(settings.nodelists.size(), 1u);
    EXPECT_EQ(settings.nodelists[0].name, "C:\\NL\\NODELIST");

    fresh_settings();
    EXPECT_EQ(parse_ok("nodelist_keep 2\nnodelist_keep 5\n"), "Error: KESP.CFG (line 2): nodelist_keep redefined\n");
    EXPECT_EQ(settings.nodelist_keep, std::optional<std::uint16_t>(2));
}

TEST_F(ParserTest, PathStatements) {
    parse_ok("netpath c:\\fd\\mail\\\nidxpath c:\\nodelist\nbadpath c:\\bad\n");
    // The path is stored as written: neither its case nor its trailing backslash is changed by the
    // parser.
    EXPECT_EQ(settings.netmail_path, "c:\\fd\\mail\\");
    EXPECT_EQ(settings.index_path, "c:\\nodelist");
    EXPECT_EQ(settings.bad_mail_path, "c:\\bad");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// hold only letters and digits or underscores. The err text is the whole of standard error,
// including recoverable errors printed before the fatal one.
struct FatalCase {
    const char* name;
    std::string input;
    std::string err;
};

// Parameterized tests need a fixture derived from TestWithParam, so this one stands beside
// ParserTest and repeats its reset of settings.
class ParserFatalTest : public testing::TestWithParam<FatalCase> {
protected:
    void SetUp() override { fresh_settings(); }
};

TEST_P(ParserFatalTest, EndsTheRun) {
    Captured io;
    EXPECT_EQ(parse_text(GetParam().input, &io), 1);
    EXPECT_TRUE(config_failed);
    EXPECT_EQ(io.err, GetParam().err);
}

const FatalCase fatal_cases[] = {
    {"NetpathRedefined", "netpath a\nnetpath b\n",
     "Error: KESP.CFG (line 2): netmail path redefined !\n"},
    {"IdxpathRedefined", "idxpath a\nidxpath b\n",
     "Error: KESP.CFG (line 2): nodelist index path redefined !\n"},
    {"BadpathRedefined", "badpath a\n\nbadpath b\n",
     "Error: KESP.CFG (line 3): bad mail path redefined !\n"},
    {"NetpathWithoutWord", "netpath *\nnode 1:2/3\n",
     "Error: yylex: KESP.CFG (line 1): unexpected character (0x2a)\n"
     "Error: KESP.CFG (line 2): invalid netmail path 'node' !\n"},
    {"IdxpathWithAddress", "idxpath 1:2/3\n",
     "Error: KESP.CFG (line 1): invalid nodelist index path '1:2/3' !\n"},
    {"BadpathAtEnd", "badpath\n", "Error: KESP.CFG (line 2): invalid bad mail path '' !\n"},
    {"JampathRedefined", "jampath a\njampath b\n", "Error: KESP.CFG (line 2): JAM netmail base redefined !\n"},
    {"JampathAfterNetpath", "netpath mail\njampath mail\\netmail\n",
     "Error: KESP.CFG (line 2): netpath and jampath both name the netmail area !\n"},
    {"NetpathAfterJampath", "jampath mail\\netmail\nnetpath mail\n",
     "Error: KESP.CFG (line 2): netpath and jampath both name the netmail area !\n"},
    {"JampathWithAddress", "jampath 1:2/3\n", "Error: KESP.CFG (line 1): invalid JAM netmail base '1:2/3' !\n"},
    {"NodelistWithoutWord", "nodelist\n", "Error: KESP.CFG (line 1): invalid nodelist command\n"},
    {"PointlistWithoutWord", "pointlist \t\n",
     "Error: KESP.CFG (line 1): invalid pointlist command\n"},
    {"NodelistMaxAgeWithoutDays", "nodelist_max_age\n",
     "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistMaxAgeZero", "nodelist_max_age 0\n", "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistMaxAgeNotANumber", "nodelist_max_age weekly\n",
     "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistMaxAgePastSixteenBits", "nodelist_max_age 70000\n",
     "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistMaxAgeNegative", "nodelist_max_age -3\n", "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistMaxAgeWithItsUnit", "nodelist_max_age 14days\n",
     "Error: KESP.CFG (line 1): invalid nodelist_max_age command\n"},
    {"NodelistKeepZero", "nodelist_keep 0\n", "Error: KESP.CFG (line 1): invalid nodelist_keep command\n"},
    {"NodelistKeepNotANumber", "nodelist_keep all\n", "Error: KESP.CFG (line 1): invalid nodelist_keep command\n"},
    {"EmptyFile", "; nothing\n\n   \n", "Error: KESP.CFG: empty configuration file !\n"},
    {"OnlyUnexpectedCharacters", "-\n",
     "Error: yylex: KESP.CFG (line 1): unexpected character (0x2d)\n"
     "Error: KESP.CFG: empty configuration file !\n"},
    {"BadOriginRedefined", "bad_origin\nend_w\nbad_origin\nend_w\n",
     "Error: KESP.CFG (line 2): empty warning text\n"
     "Error: KESP.CFG (line 3): bad_origin warning redefined !\n"},
    {"BadDestinationRedefined", "bad_destination\nx\nend_w\nbad_destination\n",
     "Error: KESP.CFG (line 4): bad_dest warning redefined !\n"},
    {"BadGatingRedefined", "bad_gating\nx\nend_w\nbad_gating\n",
     "Error: KESP.CFG (line 4): bad_gate warning redefined !\n"},
    {"RoutedFileRedefined", "routed_file\nx\nend_w\nrouted_file\n",
     "Error: KESP.CFG (line 4): routed_file warning redefined !\n"},
    {"RoutedReqRedefined", "routed_req\nx\nend_w\nrouted_req\n",
     "Error: KESP.CFG (line 4): routed_req warning redefined !\n"},
    {"RoutedCrashRedefined", "routed_crash\nx\nend_w\nrouted_crash\n",
     "Error: KESP.CFG (line 4): routed_crash warning redefined !\n"},
    {"NoUserRedefined", "no_user\nx\nend_w\nno_user\n",
     "Error: KESP.CFG (line 4): no_user warning redefined !\n"},
    {"DownRedefined", "down\nx\nend_w\ndown\nend_w\n",
     "Error: KESP.CFG (line 4): down warning redefined !\n"},
};

// Makes one test out of each row, so a failure names its case and one bad row does not hide the
// others.
INSTANTIATE_TEST_SUITE_P(Cases, ParserFatalTest, testing::ValuesIn(fatal_cases),
                         [](const testing::TestParamInfo<FatalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ParserTest, NetpathAfterFrontDoorIsANotice) {
    settings.frontdoor_config = 1;
    settings.netmail_path = "C:\\FD\\MAIL";
    // With a FrontDoor path in place, each netpath gives a notice and is ignored. The second is
    // therefore not a redefinition and does not end the run.
    EXPECT_EQ(parse_ok("netpath c:\\other\nnetpath c:\\third\n"),
              "Using FrontDoor netmail path\nUsing FrontDoor netmail path\n");
    EXPECT_EQ(settings.netmail_path, "C:\\FD\\MAIL");
}

// A JAM base named beside fd.sys: the base is the area, fd.sys's folder gives way.
TEST_F(ParserTest, JampathAfterFrontDoorIsTheArea) {
    settings.frontdoor_config = 1;
    settings.netmail_path = "C:\\FD\\MAIL";
    // The FrontDoor path does not make jampath clash, although a netpath from the configuration
    // file would be fatal beside it. The later netpath is merely ignored with its usual notice.
    EXPECT_EQ(parse_ok("jampath c:\\jam\\netmail\nnetpath c:\\other\n"),
              "Using JAM netmail base, not FrontDoor netmail path\nUsing FrontDoor netmail path\n");
    EXPECT_EQ(settings.jam_path, "c:\\jam\\netmail");
    // The parsed text gave no address, index path or nodelist, so these are filled in by hand
    // before check_config() runs.
    settings.akas = {{2, 280, 1, 0}};
    settings.index_path = "c:\\index";
    settings.nodelists.resize(1);
    // Parsing alone leaves both areas set and jam_path as written. It is check_config() that drops
    // netmail_path and turns the base name to upper case.
    check_config();
    EXPECT_FALSE(settings.netmail_path);
    EXPECT_EQ(settings.jam_path, "C:\\JAM\\NETMAIL");
}

TEST_F(ParserTest, NodelistAndPointlist) {
    // The word after a nodelist name is kept as its domain and may be left out. The same word
    // after a pointlist name is not stored. File names go to upper case, the domain does not.
    parse_ok("nodelist nodelist.* fidonet\npointlist points.* fidonet\nnodelist c:\\nl\\net.*\n");
    ASSERT_EQ(settings.nodelists.size(), 3u);
    EXPECT_EQ(settings.nodelists[0].name, "NODELIST.*");
    EXPECT_EQ(settings.nodelists[0].domain, "fidonet");
    EXPECT_EQ(settings.nodelists[0].kind, LIST_NODELIST);
    EXPECT_EQ(settings.nodelists[1].name, "POINTS.*");
    EXPECT_FALSE(settings.nodelists[1].domain);
    EXPECT_EQ(settings.nodelists[1].kind, LIST_POINTLIST);
    EXPECT_EQ(settings.nodelists[2].name, "C:\\NL\\NET.*");
    EXPECT_FALSE(settings.nodelists[2].domain);
    EXPECT_TRUE(settings.has_pointlist);
}

TEST_F(ParserTest, PointnetsAndSwitches) {
    Captured io;
    // kill is a counter, so giving it twice yields 2. no_chk_ozone works the other way round from
    // the switches around it: it clears check_other_zone, which is on by default.
    EXPECT_EQ(parse_text("pointnet 1:234 4:800\nno_chk_ozone\nkill\nkill\nnoarclog\nforceintl\n"
                         "debug\ncrd\ndomain_map\nlocaltz\n",
                         &io),
              0);
    ASSERT_EQ(settings.pointnets.size(), 2u);
    EXPECT_EQ(settings.pointnets[1].zone, 4);
    EXPECT_EQ(settings.pointnets[1].net, 800);
    EXPECT_FALSE(settings.check_other_zone);
    EXPECT_EQ(settings.kill, 2);
    EXPECT_EQ(settings.noarclog, 1);
    EXPECT_TRUE(settings.forceintl && settings.debug && settings.crd && settings.domain_map &&
                settings.localtz);
    EXPECT_FALSE(settings.has_pointlist);
}

TEST_F(ParserTest, DefaultsWhenNotGiven) {
    // Some statement is needed here, because input without any would end the run as an empty
    // configuration file.
    parse_ok("kill\n");
    EXPECT_TRUE(settings.check_other_zone);
    EXPECT_FALSE(settings.forceintl || settings.debug || settings.crd || settings.domain_map ||
                 settings.localtz);
    EXPECT_FALSE(settings.bad_origin || settings.down);
}

TEST_F(ParserTest, WarningTextKeepsItsLines) {
    // Text starts on the line after the keyword, and the rest of the keyword's line is ignored. Up
    // to end_w, lines are taken raw: a semicolon starts no comment, and blank lines and leading
    // blanks are kept.
    parse_ok("bad_origin ignored words\nline 1 ; not a comment\n\n  line 3\nend_w\n"
             "routed_crash\n\nend_w\n");
    EXPECT_EQ(settings.bad_origin,
              (WarningText{"line 1 ; not a comment", "", "  line 3"}));
    EXPECT_EQ(settings.routed_crash, (WarningText{""}));
}

TEST_F(ParserTest, EachWarningKeywordFillsItsField) {
    // The same scheme as for the address lists: each keyword must set its own field and leave the
    // other optionals empty.
    const std::pair<const char*, std::optional<WarningText> Settings::*> texts[] = {
        {"bad_origin", &Settings::bad_origin}, {"bad_destination", &Settings::bad_destination},
        {"bad_gating", &Settings::bad_gating}, {"routed_file", &Settings::routed_file},
        {"routed_req", &Settings::routed_req}, {"routed_crash", &Settings::routed_crash},
        {"no_user", &Settings::no_user},       {"down", &Settings::down},
    };
    for (const auto& [keyword, field] : texts) {
        fresh_settings();
        parse_ok(std::string(keyword) + "\n$TOADDR\nend_w\n");
        for (const auto& [other, other_field] : texts)
            EXPECT_EQ((settings.*other_field).has_value(), other == keyword) << keyword;
        EXPECT_EQ(settings.*field, (WarningText{"$TOADDR"})) << keyword;
    }
}

TEST_F(ParserTest, EmptyWarningText) {
    // The error carries the line of end_w, not that of the keyword. Parsing then goes on normally,
    // so the kill statements on both sides are counted.
    EXPECT_EQ(parse_ok("kill\nbad_origin\nend_w\nkill\n"),
              "Error: KESP.CFG (line 3): empty warning text\n");
    // An empty text is stored as one empty line, so the field still has a value and counts as
    // given.
    EXPECT_EQ(settings.bad_origin, (WarningText{""}));
    EXPECT_EQ(settings.kill, 2);
}

TEST_F(ParserTest, UnterminatedWarningText) {
    EXPECT_EQ(parse_ok("no_user\nfirst\nsecond\n"),
              "Error: KESP.CFG (line 4): unterminated warning text\n");
    EXPECT_EQ(settings.no_user, (WarningText{"first", "second"}));
    fresh_settings();
    Captured io;
    // With no text line at all the result is the same single empty line as for an empty text
    // closed by end_w.
    EXPECT_EQ(parse_text("down\n", &io), 0);
    EXPECT_EQ(settings.down, (WarningText{""}));
}

TEST_F(ParserTest, PointHostIsReadAndDiscarded) {
    EXPECT_EQ(parse_ok("kill\npoint_host\ntext\nend_w\npoint_host\nend_w\nkill\n"),
              "KESP.CFG (line 2): point_host not enabled in this version\n"
              "Error: KESP.CFG (line 6): empty warning text\n"
              "KESP.CFG (line 5): point_host not enabled in this version\n");
    EXPECT_EQ(settings.kill, 2);
}

TEST_F(ParserTest, StatementErrorsOncePerLine) {
    EXPECT_EQ(parse_ok("foo bar 1:2/3\nnode 1:2/3 baz 1:2/4\nqux\n- x\n"),
              "Error: KESP.CFG (line 1): bad configuration statement\n"
              "Error: KESP.CFG (line 2): bad configuration statement\n"
              "Error: KESP.CFG (line 3): bad configuration statement\n"
              "Error: yylex: KESP.CFG (line 4): unexpected character (0x2d)\n");
    // Entries of a broken statement stay.
    EXPECT_EQ(settings.akas, (AkaList{{1, 2, 3, 0}}));
}

TEST_F(ParserTest, ListKeywordWithoutAddressAddsNothing) {
    EXPECT_EQ(parse_ok("node\nnetpath c:\\mail\nallow kill\npointnet x\n"),
              "Error: KESP.CFG (line 2): bad configuration statement\n"
              "Error: KESP.CFG (line 3): bad configuration statement\n"
              "Error: KESP.CFG (line 5): bad configuration statement\n");
    // The token that broke the statement starts the next one.
    EXPECT_EQ(settings.netmail_path, "c:\\mail");
    EXPECT_EQ(settings.kill, 1);
    EXPECT_TRUE(settings.akas.empty());
    EXPECT_TRUE(settings.allow.empty());
}

// A plain TEST, since yyerror() is called directly and no settings are involved. Its message has
// neither file name nor line number, unlike the statement errors above.
TEST(ParserErrorBox, YyerrorShowsItsText) {
    testing::internal::CaptureStderr();
    yyerror("no memory !");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: yyerror: no memory !\n");
}

} // namespace
