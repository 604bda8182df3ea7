// The nodelist upkeep of whole kesp runs: compiled when needed, and failures that
// end the run but leave the next one able to rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/world.hpp"
#include "zip_maker.hpp"

namespace kesp_test {
namespace {

// The compiler's log lines, as "<mark> <text>" without the time.
std::vector<std::string> compiler_lines(const World& world) {
    std::vector<std::string> lines;
    std::istringstream in(world.log());
    std::string line;
    while (std::getline(in, line)) {
        // The mark is the first character and the text starts at the thirteenth; a shorter line
        // would make substr throw.
        if (line.size() < 12) continue;
        const std::string text = line.substr(12);
        // Every ':' and '!' line is kept, whichever part of the program wrote it, but only the two
        // compilation messages among the '#' lines.
        if (line[0] == ':' || text == "Starting Nodelist Compilation" || text == "Nodelist Compiled" ||
            line[0] == '!')
            lines.push_back(std::string(1, line[0]) + " " + text);
    }
    return lines;
}

// What a run logs for a world with its one default list; worlds with more statements spell out
// their own lines.
const std::vector<std::string> COMPILED = {
    "# Starting Nodelist Compilation",
    ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'",
    "# Nodelist Compiled",
};

// The program stamps its index with the real time, so the tests date files a minute before or
// after now.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

TEST(UpkeepRun, CompilesOnlyWhenAListOrTheConfigurationChanged) {
    World world;
    RunResult result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);

    // Emptied before each run, so that the lines compared come from that run alone.
    world.clear_log();
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // No line at all: a run that finds the index current does not even log a start.
    EXPECT_EQ(compiler_lines(world), std::vector<std::string>{});

    world.clear_log();
    set_mtime(world.path("NODELIST/NODELIST.TXT"), now() + 60);
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);
    // Left in the future, the list would stay newer than every index written after it, and the
    // next rebuild could no longer be put down to the new statement.
    set_mtime(world.path("NODELIST/NODELIST.TXT"), now() - 60);

    // A new statement; then the same configuration written again, newer than the index.
    world.clear_log();
    world.pointlist = "Boss,2:280/1\r\n,5\r\n";
    world.nodelist_domain = "fidonet";
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world),
              (std::vector<std::string>{"# Starting Nodelist Compilation",
                                        ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT' in domain 'fidonet'",
                                        ": Including pointlist 'C:\\NODELIST\\POINTS.TXT'",
                                        "# Nodelist Compiled"}));
    world.clear_log();
    set_mtime(world.path("KESP.CFG"), now() + 60);
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The same four lines as above: start, nodelist, pointlist, end. Nothing but the time of
    // KESP.CFG has changed.
    EXPECT_EQ(compiler_lines(world).size(), 4u);
}

TEST(UpkeepRun, FailuresEndTheRunAndTheNextRunRebuilds) {
    World world;
    ASSERT_EQ(world.run().exit_code, 0);

    // Renamed rather than deleted, so the same list with its old time can be put back for the
    // second half.
    std::filesystem::rename(world.path("NODELIST/NODELIST.TXT"), world.path("NODELIST/SAVED"));
    world.clear_log();
    RunResult result = run_program(kesp_binary(), {}, world.root.path,
                                   {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"}});
    EXPECT_EQ(result.exit_code, 1);
    const std::string not_found = "Nodelist NODELIST.TXT not found in " + world.path("NODELIST");
    // The same text goes to both outputs, with "Error: " in front on stderr and with the mark '!'
    // in the log.
    EXPECT_NE(result.err.find("Error: " + not_found + "\n"), std::string::npos) << result.err;
    // The whole list is compared, so this also shows that the run fails before it logs the start
    // of a compilation.
    EXPECT_EQ(compiler_lines(world), std::vector<std::string>{"! " + not_found});
    std::filesystem::rename(world.path("NODELIST/SAVED"), world.path("NODELIST/NODELIST.TXT"));

    // An index folder that cannot be written to: a file stands in its place.
    std::filesystem::remove_all(world.path("INDEX"));
    // Creating anything below a regular file fails with "Not a directory", also for root, whom a
    // folder without write permission would not stop.
    write_file(world.path("INDEX"), "not a folder");
    // The list is not newer than an index, so the compilation is due to the index files being
    // gone.
    set_mtime(world.path("NODELIST/NODELIST.TXT"), now() - 60);
    world.clear_log();
    result = world.run();
    EXPECT_EQ(result.exit_code, 1);
    // The message names the final file, KESP_NL.AGE, while the log adds the path really opened,
    // KESP_AG.NEW, and the system's reason.
    EXPECT_NE(result.err.find("Error: Can't create: KESP_NL.AGE"), std::string::npos) << result.err;
    EXPECT_EQ(compiler_lines(world),
              (std::vector<std::string>{"# Starting Nodelist Compilation",
                                        "! Can't create: KESP_NL.AGE (" + world.path("INDEX") +
                                            "/KESP_AG.NEW: Not a directory)"}));

    // An empty folder is all that the next run gets; it has to build the whole set from the lists.
    std::filesystem::remove(world.path("INDEX"));
    make_dirs(world.path("INDEX"));
    world.clear_log();
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);
}

// A node index broken on disk (here the root leaf claims more keys than a page holds)
// must not answer "not listed" for every node: the run ends, and the next one compiles
// the lists again and completes.
TEST(UpkeepRun, DamagedIndexEndsTheRunAndIsRebuiltNextTime) {
    World world;
    ASSERT_EQ(world.run().exit_code, 0);

    std::string index = read_file(world.path("INDEX/KESP_NL.IDX"));
    // The offset patched below holds only for this layout: 2048 + 14 is byte 2062, in the second
    // half of a file of 4096 bytes.
    ASSERT_EQ(index.size(), 4096u);
    put_u16(index, 2048 + 14, 0xFFFF);
    write_file(world.path("INDEX/KESP_NL.IDX"), index);

    world.clear_log();
    RunResult result = world.run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"),
              std::string::npos) << result.err;
    // No compilation line appears here: the run took the index for current and met the damage at
    // its first lookup.
    EXPECT_EQ(compiler_lines(world),
              std::vector<std::string>{"! find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"});

    world.clear_log();
    // The test repairs nothing in between, so the failed run itself must have left a state that
    // makes this one compile.
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);
}

// The weekly diff in the list folder: applied before the editions are resolved, so that
// the run compiles the new list; a diff that fails leaves the old list in use; and
// nodelist_keep removes the old list once the new one is in use.
TEST(UpkeepRun, NodediffAppliedBeforeTheCompilation) {
    const std::string real = realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    const std::string old_list = read_file(real + "/tqwnet.198");
    const std::string diff = read_file(real + "/tqwnet.d33");
    const std::string made = "C:\\NODELIST\\NODELIST.233";
    struct Case {
        const char* what;
        std::string diff;
        // Adds "nodelist_keep 1" to the configuration.
        bool keep;
        std::vector<std::string> lines;
        // Files expected in the list folder afterwards, not counting NODELIST.TXT.
        int files;
        bool packed = false;   // shipped as NODEDIFF.Z33
    };
    // Used twice: with the mark '!' in the expected log and after "Error: " on stderr.
    const std::string cut_told = "NODEDIFF.233 not applied to NODELIST.198: it leaves 54 lines of the list unused";
    // The file counts follow from what stays behind. After a plain diff these are NODELIST.198,
    // NODELIST.233 and NODEDIFF.233, so 3; removing the old list gives 2, and the packed case also
    // has NODEDIFF.Z33, so 4. The diff cut by five bytes leaves NODELIST.198 and the diff, 2
    // files, and nothing is removed although nodelist_keep is on, because the old list is still
    // the one in use.
    const std::vector<Case> cases = {
        {"applied", diff, false,
         {": Made NODELIST.233 from NODELIST.198 and NODEDIFF.233", "# Starting Nodelist Compilation",
          ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'", ": Including nodelist '" + made + "'",
          "# Nodelist Compiled"},
         3},
        {"applied, the old list removed", diff, true,
         {": Made NODELIST.233 from NODELIST.198 and NODEDIFF.233", "# Starting Nodelist Compilation",
          ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'", ": Including nodelist '" + made + "'",
          "# Nodelist Compiled", ": Removed NODELIST.198 (nodelist_keep 1)"},
         2},
        {"packed",
         diff,
         false,
         {": Unpacked NODEDIFF.233 from NODEDIFF.Z33", ": Made NODELIST.233 from NODELIST.198 and NODEDIFF.233",
          "# Starting Nodelist Compilation", ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'",
          ": Including nodelist '" + made + "'", "# Nodelist Compiled"},
         4,
         true},
        {"cut short", diff.substr(0, diff.size() - 5), true,
         {"! " + cut_told, "# Starting Nodelist Compilation", ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'",
          ": Including nodelist 'C:\\NODELIST\\NODELIST.198'", "# Nodelist Compiled"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        // The name has no extension, so the newest numbered edition is taken. It comes on top of
        // the world's own NODELIST.TXT, which is why two lists are included.
        world.statements = std::string("nodelist C:\\NODELIST\\NODELIST\n") + (c.keep ? "nodelist_keep 1\n" : "");
        write_file(world.path("NODELIST/NODELIST.198"), old_list);
        // A week old, well before the diff that arrives a minute before the run.
        set_mtime(world.path("NODELIST/NODELIST.198"), now() - 7 * 86400);
        const std::string arrived = c.packed ? "NODELIST/NODEDIFF.Z33" : "NODELIST/NODEDIFF.233";
        if (c.packed) write_zip(world.path(arrived), {{"NODEDIFF.233", c.diff}});
        else write_file(world.path(arrived), c.diff);
        set_mtime(world.path(arrived), now() - 60);
        const RunResult result = world.run();
        // A diff that fails is reported but does not fail the run, so this holds for the cut case
        // too.
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(compiler_lines(world), c.lines);
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(world.path("NODELIST")))
            files += entry.path().filename() != "NODELIST.TXT";
        EXPECT_EQ(files, static_cast<std::size_t>(c.files));
        // Only the case whose first expected line is an error has no new list to compare.
        if (c.lines.front()[0] == '!') {
            EXPECT_EQ(result.err, "Error: " + cut_told + "\n");
        } else {
            // Compared inside EXPECT_TRUE, so a difference does not print two whole nodelists.
            EXPECT_TRUE(read_file(world.path("NODELIST/NODELIST.233")) == read_file(real + "/tqwnet.233"));
        }
    }
}

// A node of the real 1996 FidoNet list (2:280/100, listed there) with mail that the
// list decides on: passing, to an unlisted node, from an unlisted node, own mail.
struct RealNode : World {
    explicit RealNode(const std::string& list) {
        akas = {"2:280/100"};
        nodelist = list;
        warning("bad_destination", {"No such node: $TOADDR."});
        warning("bad_origin", {"Unknown origin $FMADDR."});
        warning("down", {"Origin is down."});
    }
    void write_mail() {
        // The place in the table is the message number: 2.msg goes to the unlisted 9999, 3.msg
        // comes from the unlisted 9998, 4.msg is from the own node and 5.msg to it, and in 6.msg
        // both ends are unlisted.
        const struct { std::uint16_t from, to; const char* to_user; } mail[] = {
            {201, 202, "Robert Kousbroek"}, {201, 9999, "Nobody Here"}, {9998, 202, "Robert Kousbroek"},
            {100, 204, "Martin Cleaver"}, {203, 100, "Joe Sysop"}, {9997, 9996, "Lost Soul"},
        };
        unsigned number = 1;
        for (const auto& m : mail) {
            // The number also ends the MSGID, 1234abc1 for the first message, so each message has
            // an identifier of its own and the same one in every world.
            StoredMsg msg = routed_msg(280, m.from, 280, m.to,
                                       kludge("MSGID: 2:280/" + std::to_string(m.from) + " 1234abc" +
                                              std::to_string(number)) + "Hello.\r");
            msg.to_user = m.to_user;
            if (m.from == 100) msg.from_user = "Joe Sysop";
            write_message(netmail(), number++, msg);
        }
    }
    // The log without the compiler's own lines and the guard's.
    std::vector<std::string> pass_lines() const {
        // Only lines that a refusal adds are dropped. A "Starting Nodelist Compilation" line would
        // stay and break the comparison with the reference run.
        std::vector<std::string> lines;
        for (const std::string& line : log_lines())
            if (line.rfind("! NODELIST.TXT: ", 0) != 0 && line.rfind("! Delete ", 0) != 0 &&
                line != "# Nodelist Compilation refused")
                lines.push_back(line);
        return lines;
    }
};

// Serials are masked so that messages from two separate runs can be compared byte for byte.
std::map<std::string, std::string> masked(const std::map<std::string, std::string>& files) {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files) out[name] = mask_serials(bytes);
    return out;
}

// A damaged edition in the place of a sound one is refused: the old index stays, and
// every message of the pass is handled byte for byte as on a run with the old list.
TEST(UpkeepRun, DamagedRealListIsRefusedAndMailHandledAsWithTheOldList) {
    const std::string real = realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    const std::string sound = read_file(real + "/fidonet-nodelist.362");
    ASSERT_FALSE(sound.empty());

    RealNode reference(sound);
    // The first run compiles the list without this mail; the log is then cleared, so the second
    // run's log holds the mail pass alone.
    ASSERT_EQ(reference.run().exit_code, 0);
    reference.clear_log();
    reference.write_mail();
    const RunResult expected_run = reference.run();
    ASSERT_EQ(expected_run.exit_code, 0) << expected_run.err;
    const auto expected = masked(messages_in(reference.netmail()));
    // If the list had no effect on the mail, the comparisons below would pass without proving
    // anything.
    ASSERT_NE(expected.at("2.msg").find("No such node"), std::string::npos) << "the list decides nothing";

    std::string random;
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same bytes on every
    // machine; the reason expected below, with its "2 lines", depends on them.
    std::uint32_t seed = 99;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        random.push_back(static_cast<char>(seed >> 23));
    }
    std::string cr_only;
    // Drops a line feed only when it follows a carriage return; any other stays.
    for (std::size_t i = 0; i < sound.size(); ++i)
        if (!(sound[i] == '\n' && i > 0 && sound[i - 1] == '\r')) cr_only.push_back(sound[i]);
    std::string without_own = sound;
    const std::size_t net = without_own.find("Host,280,Regio_Noord-Holland");
    // Searched from the Host line on, because other nets have a node 100 too. If the Host line is
    // not found, this search fails as well, so the one check covers both.
    const std::size_t own = without_own.find("\r\n,100,", net);
    ASSERT_NE(own, std::string::npos);
    // Erases from the line end before the entry up to the one after it, so the neighbouring lines
    // stay properly separated.
    without_own.erase(own, without_own.find("\r\n", own + 2) - own);

    // The reasons are compared word for word. The cut list keeps 3,277 of 33,699 nodes, a little
    // under a tenth.
    const struct { const char* what; std::string list; std::string reason; } cases[] = {
        {"truncated to a tenth", sound.substr(0, sound.size() / 10), "3,277 nodes against 33,699 before"},
        {"random bytes", random, "no nodelist entry in 2 lines"},
        {"CR-only line ends", cr_only, "10,717 of 11,136 lines are not nodelist lines"},
        {"without the own node", without_own, "own node 2:280/100 no longer listed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new world with the sound list compiled, so there is an old index
        // to keep.
        RealNode node(sound);
        ASSERT_EQ(node.run().exit_code, 0);
        const std::string index = read_file(node.path("INDEX/KESP_NL.IDX"));
        node.nodelist = c.list;
        node.write_files();
        // Set after write_files, which would reset the time; being newer than the index makes the
        // run look at the list.
        set_mtime(node.path("NODELIST/NODELIST.TXT"), now() + 60);
        node.clear_log();
        node.write_mail();
        const RunResult result = node.run();
        // A refusal is reported on stderr, but the run goes on with the old index and ends
        // normally.
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "Error: NODELIST.TXT: " + c.reason +
                                  ", kept the old index; delete C:\\INDEX\\KESP_NL.IDX to accept the new list\n");
        const std::vector<std::string> lines = compiler_lines(node);
        // Searched for instead of compared whole, as the mail pass may add ':' and '!' lines of
        // its own.
        EXPECT_NE(std::find(lines.begin(), lines.end(), "! NODELIST.TXT: " + c.reason + ", kept the old index"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "! Delete C:\\INDEX\\KESP_NL.IDX to accept the new list"),
                  lines.end());
        EXPECT_EQ(read_file(node.path("INDEX/KESP_NL.IDX")), index);
        EXPECT_EQ(masked(messages_in(node.netmail())), expected);
        // The log must match too: apart from the refusal, the pass reports the same as with the
        // sound list.
        EXPECT_EQ(node.pass_lines(), reference.log_lines());
    }
}

} // namespace
} // namespace kesp_test
