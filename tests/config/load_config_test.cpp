// Loading the configuration from the kesp command: every fault that ends the run, the
// faults that let it go on, and bad input that must neither crash nor hang.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

#include "config_test_util.hpp"
#include "host/paths.hpp"
#include "support/support.hpp"

using namespace kesp_test;

namespace {

const std::string good_config =
    "node 2:250/100\n"
    "netpath mail\n"
    "idxpath index\n"
    "nodelist nodelist.*\n";

// Runs kesp in a fresh folder holding `config` as kesp.cfg (unless it is null).
struct KespRun {
    TempDir dir;
    // Prepares the folders and lists first, so that a run fails through its configuration and not
    // through missing surroundings. Without a `config` no kesp.cfg is written, and `env` passes
    // variables such as FD and RA to the program.
    RunResult run(const std::optional<std::string>& config, const std::vector<std::string>& args = {},
                  std::map<std::string, std::string> env = {}) {
        make_dirs(dir.file("mail"));
        make_dirs(dir.file("index"));
        // The lists the configurations name ("nodelist nodelist.*", "nodelist x").
        write_file(dir.file("nodelist.001"), "Zone,2\r\nHost,250\r\n,100\r\n");
        write_file(dir.file("x.001"), "Zone,2\r\nHost,250\r\n,1\r\n");
        if (config) write_file(dir.file("kesp.cfg"), *config);
        return run_program(kesp_binary(), args, dir.path, env);
    }
};

// `name` becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. `err` is the complete standard error, not an extract.
struct FaultCase {
    const char* name;
    std::string config;
    std::string err;
};

class ConfigFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(ConfigFaultTest, EndsWithItsMessageAndExitCode1) {
    KespRun k;
    RunResult r = k.run(GetParam().config);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.exit_code, 1);
}

const FaultCase fault_cases[] = {
    {"EmptyFile", "; comments only\n\n", "Error: KESP.CFG: empty configuration file !\n"},
    {"NoAddress", "netpath mail\nidxpath index\nnodelist x\n",
     "Error: I don't have your address !\n"},
    {"NoIndexPath", "node 1:2/3\nnetpath mail\nnodelist x\n", "Error: Insufficient directory info !\n"},
    {"NoNetmailPath", "node 1:2/3\nidxpath index\nnodelist x\n",
     "Error: Insufficient directory info !\n"},
    {"NoNodelist", "node 1:2/3\nnetpath mail\nidxpath index\n", "Error: No nodelist defined !\n"},
    {"SpecificAddress", good_config + "node 1:all\n",
     "Error: KESP.CFG (line 5): specific address required '1:all'\n"},
    {"NetpathRedefined", good_config + "netpath other\n",
     "Error: KESP.CFG (line 5): netmail path redefined !\n"},
    {"InvalidIdxpath", "idxpath ;\n", "Error: KESP.CFG (line 2): invalid nodelist index path '' !\n"},
    {"InvalidMatch", good_config + "match\n", "Error: KESP.CFG (line 5): invalid match command\n"},
    {"InvalidPointlist", "pointlist\n", "Error: KESP.CFG (line 1): invalid pointlist command\n"},
    {"WarningRedefined", good_config + "no_user\nend_w\nno_user\nx\nend_w\n",
     "Error: KESP.CFG (line 6): empty warning text\n"
     "Error: KESP.CFG (line 7): no_user warning redefined !\n"},
    {"NulByte", good_config + std::string("kill\0\n", 6),
     "no match in lexical scanner - possible NULL in input\n"},
    {"LineOver511", good_config + "name " + std::string(600, 'x') + "\n",
     "yylex: KESP.CFG (line 5): lexical input buffer overflowed (more than 511 characters)\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigFaultTest, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             // Names each case after its entry instead of its index, so a failure
                             // shows which fault broke.
                             return std::string(info.param.name);
                         });

TEST(LoadConfig, NoConfigurationFile) {
    KespRun k;
    RunResult r = k.run(std::nullopt);
    EXPECT_EQ(r.err, "Error: No configuration file !\nkesp.cfg was looked for in " + k.dir.path +
                         " (the current folder; PATH is not set); name the file with -c<file>, or its folder with KESP\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LoadConfig, ConfigurationFileThatCannotBeOpened) {
    KespRun k;
    // A good kesp.cfg lies in the folder, so the failure shows that the file named with -c is not
    // replaced by the default one.
    RunResult r = k.run(good_config, {"-cnone\\kesp.cfg"});
    EXPECT_EQ(r.err, "Error: Can't open configuration file: NONE\\KESP.CFG (NONE/KESP.CFG: No such file or directory)\n");
    EXPECT_EQ(r.exit_code, 1);
}

TEST(LoadConfig, GoodConfigurationOpensTheLog) {
    KespRun k;
    RunResult r = k.run((good_config + "logfile kesp.log\nbadpath bad\\\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    // Looked up in upper case, the form in which the parser stores a logfile name.
    std::string log = read_file(k.dir.file("KESP.LOG"));
    EXPECT_EQ(log.substr(0, 10), "----------") << log;
    EXPECT_NE(log.find(", Kesp 1.44+\n"), std::string::npos) << log;
}

// An editor that leaves out the final newline: the last statement still counts.
TEST(LoadConfig, LastStatementWithoutNewline) {
    KespRun k;
    RunResult r = k.run(good_config + "logfile kesp.log");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(path_exists(k.dir.file("KESP.LOG")));
}

TEST(LoadConfig, NonFatalFaultsLetTheRunGoOn) {
    KespRun k;
    // The folder exists but holds no CONFIG.RA, which gives the third message.
    make_dirs(k.dir.file("ra"));
    RunResult r = k.run((good_config + "logfile a.log\nlogfile b.log\nfoo\n"), {},
                        {{"RA", k.dir.path + "/ra\\"}});
    EXPECT_EQ(r.err, "Error: KESP.CFG (line 6): logfile redefined\n"
                     "Error: KESP.CFG (line 7): bad configuration statement\n"
                     "Error: RA configuration file " + kesp::upper_case(k.dir.path) +
                         "/RA\\CONFIG.RA unavailable\n");
    EXPECT_EQ(r.exit_code, 0);
    // A.LOG exists because the refused second logfile left the first in force.
    EXPECT_TRUE(path_exists(k.dir.file("A.LOG")));
}

TEST(LoadConfig, FrontDoorSuppliesAddressAndNetmailFolder) {
    KespRun k;
    // Written at full length, as a shorter fd.sys is a read error.
    std::string fd(14699, '\0');
    fd.replace(9477, 4, "mail");
    // The second slot starts at 9976 + 8 = 9984; the empty first slot must be skipped, and the
    // point at 9990 stays 0.
    put_u16(fd, 9976 + 8, 2);  // slot 2: 2:250/1
    put_u16(fd, 9976 + 10, 250);
    put_u16(fd, 9976 + 12, 1);
    make_dirs(k.dir.file("fd"));
    write_file(k.dir.file("fd/fd.sys"), fd);
    RunResult r = k.run("idxpath index\nnodelist x\n", {}, {{"FD", k.dir.path + "/fd"}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// Random bytes, long lines and NUL bytes end with exit code 0 or 1, never a crash or
// a hang (the test's time-out catches a hang).
TEST(LoadConfig, BadInputNeverCrashes) {
    std::mt19937 random(20240521);  // fixed seed: failures can be replayed
    // Pieces of keywords, address signs and separators get further into the parser than plain
    // random bytes do.
    const std::string alphabet = "node:/.all;_\\ \t\n\r\x1a-allow pointnet bad_origin end_w 12";
    // Every third round, 8 of 24, uses arbitrary bytes and the others the alphabet. One generator
    // feeds all rounds, so an added or removed draw changes the input of every later round.
    for (int round = 0; round < 24; ++round) {
        std::string config;
        std::size_t size = random() % 3000;
        for (std::size_t i = 0; i < size; ++i) {
            if (round % 3 == 0)
                config += static_cast<char>(random() % 256);
            else
                config += alphabet[random() % alphabet.size()];
        }
        // Rounds 1, 5, 9 and so on end in 700 to 1399 letters without a break, past the scanner's
        // limit of 511.
        if (round % 4 == 1) config += std::string(700 + random() % 700, 'a');
        KespRun k;
        // Written directly instead of through run(), so the mail and index folders and the lists
        // are absent too.
        write_file(k.dir.file("kesp.cfg"), config);
        RunResult r = run_program(kesp_binary(), {}, k.dir.path);
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << "round " << round;
    }
}

// The log's lines of the last run in `log`, each as "<mark> <text>" without the time.
std::vector<std::string> last_run_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t at = log.rfind("----------  ");
    std::istringstream in(at == std::string::npos ? std::string() : log.substr(at));
    std::string line;
    std::getline(in, line);   // the run header
    while (std::getline(in, line)) lines.push_back(line.size() > 12 ? line.substr(0, 2) + line.substr(12) : line);
    return lines;
}

// Every configuration error the run goes on after reaches the log, which opens only
// after the configuration is read: right after the run's header, as '!' lines in the
// order shown, each once, in every run.
TEST(LoadConfig, ErrorsTheRunGoesOnAfterReachTheLog) {
    KespRun k;
    const std::string config = good_config +
                               "logfile kesp.log\n"      // 5
                               "forceintel\n"            // 6: misspelt
                               "logfile other.log\n"     // 7
                               "name Joe\nname Ann\n"    // 8, 9
                               "allow 2:all - 1:all\n"   // 10
                               "bad_origin\nend_w\n"     // 11, 12
                               "no_user\nText\n";        // 13, 14: no end_w
    const std::vector<std::string> errors = {
        "KESP.CFG (line 6): bad configuration statement", "KESP.CFG (line 7): logfile redefined",
        "KESP.CFG (line 9): SysOp name redefined", "yylex: KESP.CFG (line 10): unexpected character (0x2d)",
        "KESP.CFG (line 12): empty warning text", "KESP.CFG (line 15): unterminated warning text"};
    std::string err;
    std::vector<std::string> logged;
    for (const std::string& e : errors) {
        err += "Error: " + e + "\n";
        logged.push_back("! " + e);
    }
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RunResult r = k.run(config, {"-f"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, err);
        const std::vector<std::string> lines = last_run_lines(read_file(k.dir.file("KESP.LOG")));
        ASSERT_GT(lines.size(), logged.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + logged.size()), logged);
        EXPECT_EQ(lines[logged.size()], "+ Reprocess mode selected");
    }
    // Kept errors are written once: the two runs' logs hold each error twice in all.
    const std::string log = read_file(k.dir.file("KESP.LOG"));
    std::size_t count = 0;
    for (std::size_t at = log.find("logfile redefined"); at != std::string::npos; at = log.find("logfile redefined", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
}

// A logged error keeps to the log's 127 characters, however long the file's name.
TEST(LoadConfig, LoggedErrorKeepsToTheLogLineLimit) {
    KespRun k;
    const std::string name(140, 'k');
    write_file(k.dir.file(name), good_config + "logfile kesp.log\nforceintel\n");
    RunResult r = k.run(std::nullopt, {"-c" + name});
    EXPECT_EQ(r.exit_code, 0);
    const std::string text = kesp::upper_case(name) + " (line 6): bad configuration statement";
    EXPECT_EQ(r.err, "Error: " + text + "\n");
    const std::vector<std::string> lines = last_run_lines(read_file(k.dir.file("KESP.LOG")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "! " + text.substr(0, 127));
}

} // namespace
