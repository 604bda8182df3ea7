// kespq --config: the whole report of a small node, and the mistakes a new sysop makes
// caught as warnings, without a word about a sound configuration.
#include <gtest/gtest.h>

#include "kespq/kespq_fixture.hpp"

namespace kesp_test {
namespace {

// The report with the world's folder written as <root>.
std::string rooted(std::string text, const std::string& root) {
    // The search resumes at the start of the text just put in, so the loop ends only if root is
    // not empty and does not occur within "<root>" itself. An empty root would match again at the
    // same place and the text would grow without end.
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.replace(at, root.size(), "<root>");
    return text;
}

// An fd.sys with the netmail folder and one own address in its first slot.
std::string fd_sys(const std::string& netmail, std::uint16_t zone, std::uint16_t net, std::uint16_t node) {
    // The zero bytes matter as much as the fields: they end the netmail path and leave whatever
    // else is read from the record empty.
    std::string bytes(14699, '\0');
    // The count equals the length of the path, so bytes are overwritten in place and the later
    // offsets hold. From 9477 to the zone at 9976 there are 499 bytes, so a path of up to 498
    // still has a zero after it.
    bytes.replace(9477, netmail.size(), netmail);
    // Zone, net and node are adjacent 16-bit words, hence the offsets two apart. They are written
    // after the path, which must not reach them.
    put_u16(bytes, 9976, zone);
    put_u16(bytes, 9978, net);
    put_u16(bytes, 9980, node);
    return bytes;
}

// The report is compared as one string, so a changed column width, row order or default shows up
// here as well as a wrong value.
TEST(KespqConfig, WholeReportOfASmallNode) {
    KespqWorld world;
    world.bad_mail = true;
    world.statements = "allow 2:281/all\n"
                       "      2:282/5.all\n"   // an address list runs on over the line end
                       "kill\n";
    make_dirs(world.path("FD"));
    // Node 99 differs from the 2:280/1 of kesp.cfg, so the report shows which source wins:
    // 2:280/99 becomes the main address and those of kesp.cfg follow it. The path ends in a
    // backslash here, while the netpath row shows it without one.
    write_file(world.path("FD/FD.SYS"), fd_sys("C:\\NETMAIL\\", 2, 280, 99));
    // No -c and no -r are given: kesp.cfg has to be found through KESP, fd.sys through FD, and the
    // RemoteAccess row has to say that there is no user check.
    RunResult r = world.kespq({"--config"}, {{"FD", "C:\\FD"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;   // the netpath statement that fd.sys overrides
    EXPECT_EQ(r.err, "Using FrontDoor netmail path\n");
    // The folder of the world is replaced first, as its path is not a fixed text that could stand
    // in the expected report.
    EXPECT_EQ(rooted(r.out, world.root.path),
              "Configuration\n"
              "  kesp.cfg             C:\\KESP.CFG (<root>/KESP.CFG) found by KESP\n"
              "  fd.sys               C:\\FD\\FD.SYS (<root>/FD/FD.SYS) found by FD\n"
              "  RemoteAccess         none                           RA and -r not given, or CONFIG.RA unreadable: "
              "no user check\n"
              "Settings               value                          from\n"
              "  node (main address)  2:280/99                       fd.sys\n"
              "  node                 2:280/1                        line 1\n"
              "  node                 1:100/1                        line 1\n"
              "  allow                2:281/all                      line 9\n"
              "  allow                2:282/5.all                    line 10\n"
              "  name                 Joe Sysop                      line 2\n"
              "  logfile              C:\\KESP.LOG                    line 5\n"
              "  netpath              C:\\NETMAIL                     fd.sys\n"
              "  idxpath              C:\\INDEX                       line 4\n"
              "  badpath              C:\\BADMAIL                     line 8\n"
              "  nodelist             C:\\NODELIST\\NODELIST.TXT fidonet line 6\n"
              "  pointlist            C:\\NODELIST\\POINTS.TXT         line 7\n"
              "  no_chk_ozone         off                            default\n"
              "  forceintl            off                            default\n"
              "  debug                off                            default\n"
              "  crd                  off                            default\n"
              "  domain_map           off                            default\n"
              "  localtz              off                            default\n"
              "  kill                 on                             line 11\n"
              "  noarclog             off                            default\n"
              "  nodelist_max_age     (none)                         not set\n"
              "  nodelist_keep        (none)                         not set\n"
              "Folders\n"
              "  netmail              C:\\NETMAIL = <root>/NETMAIL  exists, writable\n"
              "  index                C:\\INDEX = <root>/INDEX  exists, writable\n"
              "  bad mail             C:\\BADMAIL = <root>/BADMAIL  exists, writable\n"
              "  log file's folder    C:\\ = <root>  exists, writable\n"
              "Lists\n"
              "  line 6   nodelist C:\\NODELIST\\NODELIST.TXT -> C:\\NODELIST\\NODELIST.TXT "
              "(<root>/NODELIST/NODELIST.TXT)\n"
              "  line 7   pointlist C:\\NODELIST\\POINTS.TXT -> C:\\NODELIST\\POINTS.TXT "
              "(<root>/NODELIST/POINTS.TXT)\n"
              "Warning texts\n"
              "  bad_destination      lines 12-14                    1 line of text\n"
              "  bad_origin           lines 15-17                    1 line of text\n"
              "  down                 lines 18-20                    1 line of text\n"
              "  bad_gating           not set\n"
              "  routed_file          not set\n"
              "  routed_req           not set\n"
              "  routed_crash         not set\n"
              "  no_user              not set\n"
              "Warnings\n"
              "  line 3: 'netpath C:\\NETMAIL' changes nothing: fd.sys gives it\n");
}

// One kesp.cfg and what kespq must make of it. The exit code follows the warnings: 0 when there
// are none, 1 when there are some, 2 when one of them says that kesp stops.
struct Mistake {
    const char* what;
    std::string config;              // the whole kesp.cfg
    int exit_code;
    // Each entry is a whole row with its two leading spaces but no newline. The number of entries
    // is checked too, so a sound configuration lists the row "  none" rather than nothing.
    std::vector<std::string> warnings;   // lines the Warnings part must hold
};

const std::string HEAD = "node 2:280/1\n"
                         "netpath C:\\NETMAIL\n"
                         "idxpath C:\\INDEX\n"
                         "nodelist C:\\NODELIST\\NODELIST.TXT\n";

TEST(KespqConfig, MistakesAreWarned) {
    // The cases with a wrong netpath or idxpath spell out the whole file instead of using HEAD:
    // HEAD already sets both, and a repeated statement may change nothing, as the logfile case
    // shows. Lists can be appended, since a further nodelist or pointlist is resolved as well.
    const Mistake cases[] = {
        {"a sound configuration, with texts that merely talk like statements", HEAD +
             "bad_destination\n"
             "Node $TOADDR is not in the nodelist.\n"
             "Down the road, user Joe will help.\n"
             "user\n"
             "end_w\n",
         0, {"  none"}},
        {"a forgotten end_w", HEAD +
             "bad_destination\n"
             "No such node.\n"
             "no_user\n"
             "Nobody here by that name.\n"
             "end_w\n",
         1, {"  bad_destination text (line 5): line 7 holds the statement 'no_user', which is read as text: is an "
             "end_w missing before it?"}},
        {"a statement swallowed by a text", HEAD +
             "down\n"
             "The node is down.\n"
             "badpath C:\\BADMAIL\n"
             "end_w\n",
         1, {"  down text (line 5): line 7 holds the statement 'badpath', which is read as text: is an end_w "
             "missing before it?"}},
        {"an indented end_w", HEAD + "down\nThe node is down.\n end_w\n",
         1, {"  down text (line 5): line 7 is an indented end_w, which does not close the text",
             "  down text (line 5) has no end_w: it runs to the end of the file"}},
        {"a netpath typo", "node 2:280/1\nnetpath C:\\NETMALE\nidxpath C:\\INDEX\nnodelist C:\\NODELIST\\NODELIST.TXT\n",
         2, {"  kesp stops: netmail folder C:\\NETMALE (<root>/NETMALE) does not exist"}},
        {"an index folder that is a file", "node 2:280/1\nnetpath C:\\NETMAIL\nidxpath C:\\KESP.CFG\n"
                                           "nodelist C:\\NODELIST\\NODELIST.TXT\n",
         2, {"  kesp stops: index folder C:\\KESP.CFG (<root>/KESP.CFG) is not a folder"}},
        {"a missing bad-mail folder", HEAD + "badpath C:\\BADMAIL\n",
         1, {"  bad mail folder C:\\BADMAIL (<root>/BADMAIL) does not exist"}},
        {"a file where a folder should be", HEAD + "badpath C:\\KESP.CFG\n",
         1, {"  bad mail folder C:\\KESP.CFG (<root>/KESP.CFG) is not a folder"}},
        {"a list that resolves to nothing", HEAD + "pointlist C:\\NODELIST\\PNTS\n",
         2, {"  kesp stops: pointlist C:\\NODELIST\\PNTS (line 5) resolves to nothing: no file matches "
             "C:\\NODELIST\\PNTS.* (<root>/NODELIST/PNTS.*)"}},
        {"a numbered list without a numbered edition", HEAD + "nodelist C:\\NODELIST\\NODELIST\n",
         2, {"  kesp stops: nodelist C:\\NODELIST\\NODELIST (line 5) resolves to C:\\NODELIST\\NODELIST.000, which does not "
             "exist (no edition with a three-digit number)"}},
        {"a misspelt keyword", HEAD + "nodlist C:\\NODELIST\\NODELIST.TXT\n",
         1, {"  line 5: 'nodlist' begins no statement, so kesp skips it (a misspelt keyword?)"}},
        {"a logfile given twice", HEAD + "logfile C:\\ONE.LOG\nlogfile C:\\TWO.LOG\n",
         1, {"  line 6: 'logfile C:\\TWO.LOG' changes nothing: it was set before"}},
        {"no address at all", "netpath C:\\NETMAIL\nidxpath C:\\INDEX\nnodelist C:\\NODELIST\\NODELIST.TXT\n",
         2, {"  kesp stops: I don't have your address ! (no node statement, no fd.sys address)"}},
        {"a fault that ends the parse", HEAD + "node 2:280/all\nbad_origin\nGone.\nend_w\n",
         2, {"  kesp stops: its configuration has an error at line 5 (shown on standard error); what follows that "
             "line is not read"}},
    };
    for (const Mistake& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each case, so that no file of one case can change the warnings of the
        // next.
        KespqWorld world;
        // Written beside the world's own KESP.CFG, which stays in place and also serves as the
        // file where a folder should be; -c selects this one.
        write_file(world.path("T.CFG"), c.config);
        RunResult r = world.kespq({"-cC:\\T.CFG", "--config"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        const std::string out = rooted(r.out, world.root.path);
        // The newlines on both sides match the heading as a whole line, so the "Warning texts"
        // part cannot be taken for it.
        const std::size_t warnings = out.find("\nWarnings\n");
        // An assertion that ends the test, because substr below would throw if the position were
        // npos.
        ASSERT_NE(warnings, std::string::npos) << out;
        const std::string part = out.substr(warnings);
        // The newlines around the row demand the complete line; a warning with further words at
        // either end does not pass. For the first warning, the leading newline is the one that
        // ends the heading.
        for (const std::string& line : c.warnings)
            EXPECT_NE(part.find("\n" + line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n" << out;
        // Only the warnings asked for, and the sound case none at all.
        std::size_t count = 0;
        // Counts the rows from the heading to the end of the report, which works because Warnings
        // is its last part. The indented end_w case must give 2, the sound one 1 for its "none"
        // row.
        for (std::size_t at = part.find("\n  "); at != std::string::npos; at = part.find("\n  ", at + 1)) ++count;
        EXPECT_EQ(count, c.warnings.size()) << part;
    }
}

// A text swallowed by a forgotten end_w is shown with the lines it took, and the text
// that should have followed as not set.
TEST(KespqConfig, WarningTextLinesShowWhatAForgottenEndWTook) {
    KespqWorld world;
    write_file(world.path("T.CFG"), HEAD +
                                        "bad_destination\n"
                                        "No such node.\n"
                                        "no_user\n"
                                        "Nobody here by that name.\n"
                                        "end_w\n");
    RunResult r = world.kespq({"-cC:\\T.CFG", "--config"});
    EXPECT_NE(r.out.find("  bad_destination      lines 5-9                      3 lines of text\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  no_user              not set\n"), std::string::npos) << r.out;
}

// The configuration file and the folders by their absolute Linux paths, however they
// were named (a DOS path keeps its form beside it; a Linux or relative one is shown as
// the Linux path alone), whatever the folder kespq runs in; switches say on or off.
TEST(KespqConfig, FilesAndFoldersByTheirAbsoluteLinuxPaths) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* value;    // the kesp.cfg row's value
        const char* source;   // and where it was found
    };
    KespqWorld world;
    write_file(world.path("R.CFG"), "node 2:280/1\nnetpath NETMAIL\nidxpath C:\\INDEX\nlogfile KESP.LOG\n"
                                    "nodelist NODELIST\\NODELIST.TXT\nnoarclog\n");
    make_dirs(world.path("HOME"));
    const std::string root = world.root.path;
    const Case cases[] = {
        {"KESP as a Linux folder", {"--config"}, {{"KESP", root}}, "<root>/KESP.CFG", "found by KESP"},
        {"-c with a relative path", {"-cR.CFG", "--config"}, {}, "<root>/R.CFG", "named by -c"},
        {"-c with a DOS path", {"-cC:\\R.CFG", "--config"}, {}, "C:\\R.CFG (<root>/R.CFG)", "named by -c"},
    };
    // The cases share one world: the first reads its KESP.CFG through the environment, the others
    // read R.CFG through -c.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = rooted(world.kespq(c.args, c.env).out, root);
        // The value must begin right at its column, so a DOS form printed before a path that
        // should stand alone is caught here.
        const std::string head = std::string("  kesp.cfg             ") + c.value + " ";
        const std::size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string row = out.substr(at, out.find('\n', at) - at);
        // Skips the padding after the value and compares all that remains. Were "<root>/R.CFG"
        // followed by a second form in brackets, that text would come before "named by -c" and the
        // row would fail.
        EXPECT_EQ(row.substr(row.find_first_not_of(' ', head.size())), c.source) << row;
    }
    const std::string out = rooted(world.kespq({"-cR.CFG", "--config"}).out, root);
    // Complete rows again, padding included. The logfile is a bare name, so its folder is shown as
    // "." and resolves to the root.
    for (const char* line : {"  netmail              NETMAIL = <root>/NETMAIL  exists, writable\n",
                             "  index                C:\\INDEX = <root>/INDEX  exists, writable\n",
                             "  log file's folder    . = <root>  exists, writable\n",
                             "  kill                 off                            default\n",
                             "  noarclog             on                             line 6\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
}

TEST(KespqConfig, UsageAndAMissingFile) {
    KespqWorld world;
    // --config goes with neither an operand, nor --check, nor -m. The first list names its type
    // because nested braces alone would give the compiler nothing to deduce the element type from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--config", "2:280/1"},
                                                 {"--config", "--check"}, {"-m", "--config", "1.msg"}}) {
        RunResult r = world.kespq(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("usage: kespq"), std::string::npos) << r.err;
    }
    // A configuration file that can't be opened also gives 2, but the reason is looked for in the
    // report on standard output, whereas the usage text above goes to standard error.
    RunResult none = world.kespq({"-cC:\\NONE.CFG", "--config"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.out.find("C:\\NONE.CFG can't be opened"), std::string::npos) << none.out;
}

} // namespace
} // namespace kesp_test
