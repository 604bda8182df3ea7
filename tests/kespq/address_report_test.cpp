// kespq ADDRESS...: lookups end to end, the exit codes, and the configuration read as
// kesp reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "kespq/kespq_fixture.hpp"

namespace kesp_test {
namespace {

struct LookupCase {
    const char* address;
    int exit_code;
    std::vector<std::string> lines;   // lines the report must hold, in this order
};

TEST(KespqLookup, ListedDownUnlistedAndPoints) {
    KespqWorld world;
    world.compile();
    const LookupCase cases[] = {
        {"2:280/2", 0,
         {"2:280/2: listed", "  flags    none",
          "  list     C:\\NODELIST\\NODELIST.TXT (statement 1, nodelist, domain fidonet)", "  offset   183",
          "  line     ,2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA", "  own aka  2:280/1@fidonet"}},
        {"2:280/3", 0, {"2:280/3: listed", "  flags    Down/Hold", "  line     Down,3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA"}},
        {"2:280/4", 0, {"2:280/4: listed", "  flags    Down/Hold", "  line     Hold,4,Node_Four,Town,Eve_Fourth,-Unpublished-,300,XA"}},
        {"2:2/0", 0, {"2:2/0: listed", "  line     Zone,2,Europe,Town,Zone_Coordinator,-Unpublished-,300,XA"}},
        {"1:100/2", 0, {"1:100/2: listed", "  line     ,2,Node_US_Two,Town,Ron_Reader,-Unpublished-,300,XA",
                        "  own aka  1:100/1@fidonet"}},
        {"2:280/9", 1, {"2:280/9: not listed", "  own aka  2:280/1@fidonet"}},
        {"1:100/7", 1, {"1:100/7: not listed", "  own aka  1:100/1@fidonet"}},
        {"2:280/1.5", 0,
         {"2:280/1.5: listed", "  as       point 5 of an own node, looked up by its point number in the pointlist and by its node 2:280/1 in the nodelist",
          "  list     C:\\NODELIST\\POINTS.TXT (statement 2, pointlist)", "  offset   14",
          "  line     ,5,Point_Five,Town,Pete_Point,-Unpublished-,300"}},
        {"2:280/1.6", 1, {"2:280/1.6: not listed", "  as       point 6 of an own node, looked up by its point number in the pointlist and by its node 2:280/1 in the nodelist"}},
        {"2:280/2.7", 0,
         {"2:280/2.7: listed", "  as       its node 2:280/2 (kesp looks the points of other nodes up by their node)",
          "  line     ,2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA"}},
        {"2:280/1", 0, {"2:280/1: listed", "  own      this is one of the system's own addresses"}},
        // The form the report itself prints, with the domain; another domain is noted.
        {"2:280/2@fidonet", 0, {"2:280/2: listed", "  line     ,2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA"}},
        {"2:280/1.5@FidoNet", 0, {"2:280/1.5: listed", "  line     ,5,Point_Five,Town,Pete_Point,-Unpublished-,300"}},
        {"2:280/2@othernet", 0,
         {"2:280/2: listed", "  domain   othernet written, but the node's list is of domain fidonet"}},
        {"2:280/9@fidonet", 1, {"2:280/9: not listed"}},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.address);
        RunResult r = world.kespq({c.address});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, "");
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            std::size_t found = r.out.find(line + "\n", at);
            ASSERT_NE(found, std::string::npos) << "missing line: " << line << "\nin:\n" << r.out;
            at = found + line.size();
        }
        EXPECT_EQ(r.out.find("65535"), std::string::npos) << r.out;
        // One account of the look-ups kesp makes, never two that contradict each other.
        EXPECT_EQ(r.out.find("\n  as "), r.out.rfind("\n  as ")) << r.out;
        if (std::string(c.address).find("@othernet") == std::string::npos) {
            EXPECT_EQ(r.out.find("  domain "), std::string::npos) << r.out;
        }
        if (c.exit_code == 1) {
            EXPECT_EQ(r.out.find("  line "), std::string::npos) << r.out;
        }
    }
}

// A point in the pointlist of an own node that the nodelist lacks: kesp's checks return
// mail to it as unknown, so kespq does not call it listed.
TEST(KespqLookup, PointOfAnUnlistedOwnNodeIsNotListed) {
    KespqWorld world;
    world.akas = {"2:280/1", "2:281/7"};
    world.pointlist = "Boss,2:281/7\r\n,3,Point_Three,Town,Pat_Point,-Unpublished-,300\r\n";
    world.compile();
    RunResult r = world.kespq({"2:281/7.3"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("  flags")),
              "2:281/7.3: not listed\n"
              "  as       point 3 of an own node, looked up by its point number in the pointlist and by its node "
              "2:281/7 in the nodelist\n"
              "  node     2:281/7 is not in the nodelist, so kesp counts its points as unknown\n");
    EXPECT_NE(r.out.find("  line     ,3,Point_Three,"), std::string::npos) << r.out;

    world.statements = "allow 2:281/7.3\n";
    r = world.kespq({"2:281/7.3"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out.find("  node "), std::string::npos) << r.out;
}

// Without a pointlist kesp looks an own point up by its node, as any other point.
TEST(KespqLookup, OwnPointWithoutAPointlistGoesByItsNode) {
    KespqWorld world;
    world.pointlist.clear();
    world.compile();
    RunResult r = world.kespq({"2:280/1.6"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find("  flags")),
              "2:280/1.6: listed\n"
              "  as       its node 2:280/1 (without a pointlist kesp looks the points of its own nodes up by "
              "their node)\n");
}

TEST(KespqLookup, WholeReportAndExitCodeOfSeveralAddresses) {
    KespqWorld world;
    world.compile();
    RunResult r = world.kespq({"2:0280/03", "2:280/99"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "2:280/3: listed\n"
              "  flags    Down/Hold\n"
              "  list     C:\\NODELIST\\NODELIST.TXT (statement 1, nodelist, domain fidonet)\n"
              "  offset   233\n"
              "  line     Down,3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\n"
              "  own aka  2:280/1@fidonet\n"
              "2:280/99: not listed\n"
              "  own aka  2:280/1@fidonet\n");
    EXPECT_EQ(world.kespq({"2:280/2", "2:280/1.5"}).exit_code, 0);
}

TEST(KespqLookup, UsageErrorsEndWithTwo) {
    KespqWorld world;
    world.compile();
    const std::vector<std::vector<std::string>> cases = {
        {}, {"2:280"}, {"2:280/1.x"}, {"2:280/70000"}, {"fidonet"}, {"2:280/1@"}, {"2:280/1@fido net"},
        {"2:280/1@fidonet@x"}, {"2:280/1fidonet"}, {"-x", "2:280/1"}, {"-c"}, {"-r", "2:280/1"},
        {"-m"}, {"--check", "2:280/1"}, {"-m", "--check", "1.msg"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? std::string("(none)") : args.front() + (args.size() > 1 ? " " + args[1] : ""));
        RunResult r = world.kespq(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kespq"), std::string::npos) << r.err;
    }
}

// --help answers on standard output and ends with 0, whatever else is given: the
// configuration is not even read.
TEST(KespqLookup, HelpEndsWithZero) {
    KespqWorld world;
    const std::vector<std::vector<std::string>> cases = {
        {"--help"}, {"-h"}, {"-cC:\\NONE.CFG", "--help", "2:280/1"}, {"--check", "-h"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        RunResult r = world.kespq(args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: kespq", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  --check "), std::string::npos);
    }
    RunResult version = world.kespq({"--version", "2:280/1"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kespq, Kesp 1.44+\n");
    EXPECT_EQ(version.err, "");
}

TEST(KespqLookup, ConfigurationErrorsEndWithTwo) {
    KespqWorld world;
    world.compile();
    RunResult missing = world.kespq({"-cC:\\NONE.CFG", "2:280/2"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: Can't open configuration file: C:\\NONE.CFG (" + world.path("NONE.CFG") +
                               ": No such file or directory)\n");

    write_file(world.path("NOLIST.CFG"), "node 2:280/1\nnetpath C:\\NETMAIL\nidxpath C:\\INDEX\n");
    RunResult no_list = world.kespq({"-cC:\\NOLIST.CFG", "2:280/2"});
    EXPECT_EQ(no_list.exit_code, 2);
    EXPECT_EQ(no_list.err, "Error: No nodelist defined !\n");

    RunResult no_file = world.kespq({"2:280/2"}, {{"KESP", "C:\\NOWHERE"}});
    EXPECT_EQ(no_file.exit_code, 2);
    EXPECT_NE(no_file.err.find("NOWHERE"), std::string::npos) << no_file.err;
}

TEST(KespqLookup, MissingIndexIsAnErrorAndIsNotCreated) {
    KespqWorld world;   // never compiled
    for (const std::vector<std::string>& args : {std::vector<std::string>{"2:280/2"}, {"-m", "NETMAIL/1.msg"}}) {
        RunResult r = world.kespq(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("no compiled nodelist: C:\\INDEX\\KESP_NL.IDX is missing"), std::string::npos) << r.err;
        EXPECT_FALSE(path_exists(world.path("INDEX/KESP_NL.IDX")));
        EXPECT_FALSE(path_exists(world.path("INDEX/KESP_ZN.IDX")));
    }
}

// Without its index folder (gone, or a file in its place) kesp cannot compile: kespq
// says that kesp stops, for every mode that needs the index, and kesp does stop so.
TEST(KespqLookup, IndexFolderGoneIsWhatStopsKesp) {
    struct Case {
        const char* what;
        bool file_in_place;
        const char* words;
    };
    const Case cases[] = {
        {"folder gone", false, "does not exist"},
        {"a file in its place", true, "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KespqWorld world;
        std::filesystem::remove_all(world.path("INDEX"));
        if (c.file_in_place) write_file(world.path("INDEX"), "not a folder");
        const std::string fault = "the index folder C:\\INDEX (" + world.path("INDEX") + ") " + c.words +
                                  ", so kesp stops before its pass with \"Can't create: KESP_NL.AGE\" until a "
                                  "folder is made there";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"2:280/2"}, std::vector<std::string>{"-m", "NETMAIL/1.msg"}}) {
            RunResult r = world.kespq(args);
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(r.err, "kespq: no compiled nodelist: " + fault + "\n");
        }
        RunResult check = world.kespq({"--check"});
        EXPECT_EQ(check.exit_code, 1);
        EXPECT_NE(check.out.find("No compiled nodelist: " + fault + ".\n"), std::string::npos) << check.out;
        EXPECT_EQ(check.out.find("compiles the nodelist afresh"), std::string::npos) << check.out;

        RunResult kesp = world.run();
        EXPECT_EQ(kesp.exit_code, 1);
        EXPECT_NE(kesp.err.find("Can't create: KESP_NL.AGE"), std::string::npos) << kesp.err;
    }
}

// -c and -r are read as kesp reads them: the domain comes from the -c configuration
// (which is newer than the index, so the answers carry the out-of-date note), and -r
// names the RemoteAccess folder whose CONFIG.RA is looked for.
TEST(KespqLookup, OptionsAndLocationAsKesp) {
    KespqWorld world;
    world.compile();
    make_dirs(world.path("OTHER"));
    std::string other = read_file(world.path("KESP.CFG"));
    other.replace(other.find(" fidonet"), 8, " othernet");
    write_file(world.path("OTHER/MY.CFG"), other);
    set_mtime(world.path("OTHER/MY.CFG"), world.clock + 3600 * 24 * 365 * 30LL);

    RunResult r = world.kespq({"-cC:\\OTHER\\MY.CFG", "2:280/2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("domain othernet)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kespq: note: the compiled nodelist is out of date"), std::string::npos) << r.err;

    RunResult ra = world.kespq({"-rC:\\RA\\", "2:280/2"});
    EXPECT_EQ(ra.exit_code, 0);
    EXPECT_EQ(ra.err, "Error: RA configuration file C:\\RA\\CONFIG.RA unavailable\n");
    EXPECT_NE(ra.out.find("2:280/2: listed"), std::string::npos);
}

// Nothing is logged: the log stays as kesp left it.
TEST(KespqLookup, LogStaysClosed) {
    KespqWorld world;
    world.compile();
    const std::string log = world.log();
    ASSERT_FALSE(log.empty());
    world.kespq({"2:280/2", "2:280/9"});
    world.kespq({"--check"});
    EXPECT_EQ(world.log(), log);
}

// A list changed since the compilation whose time does not show it (changed within the
// index's own 2-second step): the line at the stored offset is some other node's, and the
// report says so rather than passing it off as this node's line.
TEST(KespqLookup, LineOfAChangedListIsMarked) {
    KespqWorld world;
    world.compile();
    RunResult before = world.kespq({"2:280/2"});
    EXPECT_EQ(before.out.find("  note "), std::string::npos) << before.out;

    world.nodelist = ";A one more comment line moves every line that follows\r\n" + kespq_nodelist();
    world.write_files();
    struct stat index {};
    ASSERT_EQ(::stat(world.path("INDEX/KESP_NL.IDX").c_str(), &index), 0);
    set_mtime(world.path("NODELIST/NODELIST.TXT"), static_cast<std::int64_t>(index.st_mtime));
    RunResult r = world.kespq({"2:280/2"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("  note     that line is not this node's: C:\\NODELIST\\NODELIST.TXT changed since "
                         "the index was compiled\n"),
              std::string::npos)
        << r.out;
}

// A list of a fixed name replaced by a later file: the stored offsets point into the
// list as it was compiled, so no line is read through them.
TEST(KespqLookup, LineOfAReplacedListIsNotRead) {
    KespqWorld world;
    world.compile();
    world.nodelist = "Zone,9,Replaced_List,Far_Away,Nobody,-Unpublished-,300\r\n" + kespq_nodelist();
    world.write_files();
    const std::string list = world.path("NODELIST/NODELIST.TXT");
    struct stat index {};
    ASSERT_EQ(::stat(world.path("INDEX/KESP_NL.IDX").c_str(), &index), 0);
    set_mtime(list, static_cast<std::int64_t>(index.st_mtime) + 10);
    RunResult r = world.kespq({"2:280/2"});
    EXPECT_NE(r.out.find("  line     (C:\\NODELIST\\NODELIST.TXT was replaced since the index was compiled)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Replaced_List"), std::string::npos) << r.out;
}

} // namespace
} // namespace kesp_test
