// The nodelist upkeep of whole kesp runs: compiled when needed, and failures that
// end the run but leave the next one able to rebuild.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/world.hpp"

namespace kesp_test {
namespace {

// The compiler's log lines, as "<mark> <text>" without the time.
std::vector<std::string> compiler_lines(const World& world) {
    std::vector<std::string> lines;
    std::istringstream in(world.log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 12) continue;
        const std::string text = line.substr(12);
        if (line[0] == ':' || text == "Starting Nodelist Compilation" || text == "Nodelist Compiled" ||
            line[0] == '!')
            lines.push_back(std::string(1, line[0]) + " " + text);
    }
    return lines;
}

const std::vector<std::string> COMPILED = {
    "# Starting Nodelist Compilation",
    ": Including nodelist 'C:\\NODELIST\\NODELIST.TXT'",
    "# Nodelist Compiled",
};

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

TEST(UpkeepRun, CompilesOnlyWhenAListOrTheConfigurationChanged) {
    World world;
    RunResult result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);

    world.clear_log();
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), std::vector<std::string>{});

    world.clear_log();
    set_mtime(world.path("NODELIST/NODELIST.TXT"), now() + 60);
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);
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
    EXPECT_EQ(compiler_lines(world).size(), 4u);
}

TEST(UpkeepRun, FailuresEndTheRunAndTheNextRunRebuilds) {
    World world;
    ASSERT_EQ(world.run().exit_code, 0);

    std::filesystem::rename(world.path("NODELIST/NODELIST.TXT"), world.path("NODELIST/SAVED"));
    world.clear_log();
    RunResult result = run_program(kesp_binary(), {}, world.root.path,
                                   {{"KESP_DRIVE_C", world.root.path}, {"KESP", "C:\\"}});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: Nodelist NODELIST.TXT not found"), std::string::npos) << result.err;
    EXPECT_EQ(compiler_lines(world), std::vector<std::string>{"! Nodelist NODELIST.TXT not found"});
    std::filesystem::rename(world.path("NODELIST/SAVED"), world.path("NODELIST/NODELIST.TXT"));

    // An index folder that cannot be written to: a file stands in its place.
    std::filesystem::remove_all(world.path("INDEX"));
    write_file(world.path("INDEX"), "not a folder");
    set_mtime(world.path("NODELIST/NODELIST.TXT"), now() - 60);
    world.clear_log();
    result = world.run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: Can't create: KESP_NL.AGE"), std::string::npos) << result.err;
    EXPECT_EQ(compiler_lines(world),
              (std::vector<std::string>{"# Starting Nodelist Compilation",
                                        "! Can't create: KESP_NL.AGE (" + world.path("INDEX") +
                                            "/KESP_NL.AGE: Not a directory)"}));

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
    ASSERT_EQ(index.size(), 4096u);
    put_u16(index, 2048 + 14, 0xFFFF);
    write_file(world.path("INDEX/KESP_NL.IDX"), index);

    world.clear_log();
    RunResult result = world.run();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Error: find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"),
              std::string::npos) << result.err;
    EXPECT_EQ(compiler_lines(world),
              std::vector<std::string>{"! find_node: damaged index: C:\\INDEX\\KESP_NL.IDX"});

    world.clear_log();
    result = world.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(compiler_lines(world), COMPILED);
}

} // namespace
} // namespace kesp_test
