// The node cycle script of the ready Linux node (contrib/linux-node/kesp-cycle) with
// kesp and kesplink, and a stand-in for crashmail: a kesp.cfg with errors that the
// programs go on after shows in the cycle's exit code and in one line on the cycle's
// own standard error (the journal under systemd), and in Kesp's log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct CycleCase {
    const char* what;
    const char* statements;
    int exit_code;
    bool journal_line;
};

TEST(KespCycle, ConfigurationErrorsShowInTheExitCodeAndOnStandardError) {
    const CycleCase cases[] = {
        {"a sound kesp.cfg", "forceintl\n", 0, false},
        {"a misspelt forceintl", "forceintel\n", 1, true},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.statements = c.statements;
        make_dirs(world.root.file("outnet"));
        write_message(world.netmail(), 2, routed_msg(280, 2, 280, 3, kludge("INTL 2:280/3 2:280/2") + "Hi\r", 0x0009));
        world.write_files();
        const std::string crashmail = world.root.file("crashmail");
        write_file(crashmail, "#!/bin/sh\nexit 0\n");
        ::chmod(crashmail.c_str(), 0755);

        RunResult r = run_program("/bin/sh", {std::string(KESP_SOURCE_DIR) + "/contrib/linux-node/kesp-cycle"},
                                  world.root.path,
                                  {{"FTN_ROOT", world.root.path}, {"KESP_NODE_ETC", world.root.path},
                                   {"KESP_PROGRAM", kesp_binary()}, {"KESPLINK_PROGRAM", KESPLINK_BINARY},
                                   {"CRASHMAIL_PROGRAM", crashmail}},
                                  RunLimits{120, -1});
        const std::string cycle_log = read_file(world.root.file("log/kesp-cycle.log"));
        EXPECT_EQ(r.exit_code, c.exit_code) << cycle_log;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.journal_line ? "kesp-cycle: " + world.root.path +
                                              "/kesp.cfg has errors, which the cycle went on after; they are in " +
                                              world.root.path + "/log/kesp-cycle.log and in Kesp's log (lines marked !)\n"
                                        : "");
        // The message went the whole way: taken, passed by kesp, handed over.
        EXPECT_NE(cycle_log.find("handed: 2.msg -> " + world.root.path + "/outnet/2.msg\n"), std::string::npos)
            << cycle_log;
        EXPECT_EQ(count_of(cycle_log, "   (exit code 3)\n"), c.journal_line ? 2u : 0u) << cycle_log;
        EXPECT_EQ(count_of(cycle_log, "): bad configuration statement\n"), c.journal_line ? 3u : 0u) << cycle_log;
        EXPECT_EQ(count_of(world.log(), "): bad configuration statement\n"), c.journal_line ? 1u : 0u) << world.log();
    }
}

} // namespace
