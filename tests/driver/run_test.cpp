// The kesp program from outside: where it finds kesp.cfg, its exit codes, its screen
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/support.hpp"

namespace {

using kesp_test::kesp_binary;
using kesp_test::run_program;
using kesp_test::TempDir;

// The least configuration that loads: an address, the two folders, a nodelist.
const char* const minimal_config = "node 1:2/3\nnetpath mail\nidxpath index\nnodelist nodelist.*\n";

// The closing line of a run that found no kesp.cfg: the folders it searched.
std::string searched(const std::string& cwd, const std::string& path_text) {
    return "kesp.cfg was looked for in " + cwd + " (the current folder" + path_text +
           "; name the file with -c<file>, or its folder with KESP\n";
}

// The folders and the nodelist that the minimal configuration names, in `folder`.
void make_minimal_node(const std::string& folder) {
    kesp_test::make_dirs(folder + "/mail");
    kesp_test::make_dirs(folder + "/index");
    kesp_test::write_file(folder + "/nodelist.001", "Zone,1\r\nHost,2\r\n,3\r\n");
}

TEST(Run, ConfigurationFileFoundOrTheRunEnds) {
    TempDir dir;
    kesp_test::make_dirs(dir.file("cwd"));
    kesp_test::make_dirs(dir.file("bin"));
    kesp_test::make_dirs(dir.file("fd"));
    kesp_test::make_dirs(dir.file("kesp"));
    kesp_test::write_file(dir.file("kesp/kesp.cfg"), minimal_config);
    make_minimal_node(dir.file("cwd"));
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        bool config_in_cwd, config_in_path;
        int exit_code;
        std::string err;
    };
    const Case cases[] = {
        {"current folder", {}, {}, true, false, 0, ""},
        {"PATH", {}, {{"PATH", dir.file("fd") + ":" + dir.file("bin")}}, false, true, 0, ""},
        {"KESP", {}, {{"KESP", dir.file("kesp") + "\\"}}, false, false, 0, ""},
        {"-c", {"-c" + dir.file("kesp") + "\\kesp.cfg"}, {}, false, false, 0, ""},
        {"none", {}, {{"PATH", dir.file("fd") + ":" + dir.file("bin")}}, false, false, 1,
         "Error: No configuration file !\n" +
             searched(dir.file("cwd"), "), then PATH: " + dir.file("fd") + ", " + dir.file("bin"))},
        {"-c alone", {"-c"}, {}, false, false, 1,
         "Error: Missing argument, usage: '-c<file>'\nError: No configuration file !\n" +
             searched(dir.file("cwd"), "; PATH is not set)")},
        {"bad flag", {"-y"}, {}, true, false, 0, "Error: Unknown flag 'y', ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("cwd/kesp.cfg").c_str());
        std::remove(dir.file("bin/kesp.cfg").c_str());
        if (c.config_in_cwd) kesp_test::write_file(dir.file("cwd/kesp.cfg"), minimal_config);
        if (c.config_in_path) kesp_test::write_file(dir.file("bin/kesp.cfg"), minimal_config);
        kesp_test::RunResult result = run_program(kesp_binary(), c.args, dir.file("cwd"), c.env);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");  // headless: nothing drawn
    }
}

struct PtyRun {
    int exit_code = -1;
    std::string output;
    bool echo_after = false;   // the terminal's echo, once the program has gone
};

// Runs a program on a pseudo-terminal of 25 x 80 and collects what it drew; `keys`
// are typed once it has taken the screen; `option`, when given, is its one argument.
PtyRun run_on_terminal(const std::string& program, const std::string& cwd, const char* kesp_dir,
                       const std::string& keys = "", const char* option = nullptr) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) _exit(127);
        ::setenv("TERM", "xterm", 1);
        ::unsetenv("PATH");
        if (kesp_dir) ::setenv("KESP", kesp_dir, 1);
        else ::unsetenv("KESP");
        ::execl(program.c_str(), program.c_str(), option, static_cast<char*>(nullptr));
        _exit(127);
    }
    PtyRun run;
    char buffer[4096];
    bool typed = keys.empty();
    for (;;) {
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the program has gone
        if (!typed && run.output.find("\x1b[?1049h") != std::string::npos)
            typed = ::write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    struct termios modes {};
    run.echo_after = ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
    ::close(master);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The terminal is back on its normal screen with the cursor shown: the last switch
// is away from the alternate screen, and the cursor was shown after it was hidden.
void expect_terminal_given_back(const std::string& out) {
    std::size_t enter = out.rfind("\x1b[?1049h");
    std::size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(enter, std::string::npos);
    ASSERT_NE(leave, std::string::npos);
    EXPECT_GT(leave, enter);
    std::size_t hidden = out.rfind("\x1b[?25l");
    std::size_t shown = out.rfind("\x1b[?25h");
    ASSERT_NE(hidden, std::string::npos);
    ASSERT_NE(shown, std::string::npos);
    EXPECT_GT(shown, hidden);
}

TEST(Run, BannerOnATerminalAndTheTerminalGivenBack) {
    TempDir dir;
    kesp_test::write_file(dir.file("kesp.cfg"), minimal_config);
    make_minimal_node(dir.path);
    struct Case {
        std::string program, tag;
    };
    for (const Case& c : {Case{kesp_binary(), "(8086)"}, Case{kesp_test::kesp286_binary(), "(80286/V20)"}}) {
        SCOPED_TRACE(c.program);
        PtyRun run = run_on_terminal(c.program, dir.path, nullptr);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_NE(run.output.find("Kesp - Message Tracker"), std::string::npos);
        EXPECT_NE(run.output.find("Revision: 1.44 " + c.tag), std::string::npos);
        EXPECT_NE(run.output.find(" Compiled: "), std::string::npos);
        EXPECT_NE(run.output.find("\u2554\u2550\u2550"), std::string::npos);  // the banner's double line
        EXPECT_NE(run.output.find("\u2591\u2591"), std::string::npos);        // the background's shade
        // PC attributes as ANSI colours: 0x0B light cyan, 0x09 light blue, 0x0A light
        // green, 0x02 green, all on black.
        for (const char* colour : {"\x1b[0;96;40m\u250c", "\x1b[0;94;40m\u2591", "\x1b[0;92;40m\u2554",
                                   "\x1b[0;32;40m "})
            EXPECT_NE(run.output.find(colour), std::string::npos) << colour;
        expect_terminal_given_back(run.output);
    }
}

// Keys typed during the run (Ctrl-C among them, which is ignored) do not show over
// the windows, and the terminal's echo is back afterwards.
TEST(Run, TerminalGivenBackAfterAFatalError) {
    TempDir dir;
    PtyRun run = run_on_terminal(kesp_binary(), dir.path, nullptr, "typed\x03keys\r");  // waits out the error box
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output.find("typed"), std::string::npos);
    EXPECT_EQ(run.output.find("keys"), std::string::npos);
    EXPECT_EQ(run.output.find("^C"), std::string::npos);
    EXPECT_TRUE(run.echo_after);
    EXPECT_NE(run.output.find("No configuration file !"), std::string::npos);
    EXPECT_NE(run.output.find("\x1b[0;97;41m Error "), std::string::npos);  // 0x4F: white on red
    EXPECT_NE(run.output.find('\a'), std::string::npos);
    expect_terminal_given_back(run.output);
}

// --help, -h and --version are answered on standard output before anything is drawn
// or any configuration is looked for; among the DOS options they count where another
// option would, and any other "--" argument is one unknown flag, named whole.
TEST(Run, HelpAndVersionTheLinuxWay) {
    TempDir dir;  // no kesp.cfg anywhere: a real run would end with an error
    const std::string usage = "usage: kesp [-a] [-c<file>] [-f] [-k] [-r<dir>]\n";
    struct Case {
        std::string program;
        std::vector<std::string> args;
        int exit_code;
        std::string out_start, err;
    };
    const std::string version = "Kesp - Message Tracker 1.44+ ";
    const Case cases[] = {
        {kesp_binary(), {"--help"}, 0, usage, ""},
        {kesp_binary(), {"-h"}, 0, usage, ""},
        {kesp_binary(), {"-H"}, 0, usage, ""},
        {kesp_binary(), {"-f", "--help", "-k"}, 0, usage, ""},
        {kesp_binary(), {"--version"}, 0, version + "(8086), compiled ", ""},
        {kesp_test::kesp286_binary(), {"--version"}, 0, version + "(80286/V20), compiled ", ""},
        {kesp_binary(), {"x", "--help"}, 1, "",
         "Error: No configuration file !\n" + searched(dir.path, "; PATH is not set)")},
        {kesp_binary(), {"--hx", "-qk"}, 1, "",
         "Error: Unknown flag '--hx', ignored\nError: Unknown flag 'q', ignored\n"
         "Error: No configuration file !\n" + searched(dir.path, "; PATH is not set)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        kesp_test::RunResult result = run_program(c.program, c.args, dir.path);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
        EXPECT_EQ(result.err, c.err);
        if (c.out_start == usage) {
            EXPECT_NE(result.out.find("  -r<dir> "), std::string::npos);
        }
        if (c.out_start.starts_with(version)) {
            EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);  // one line
        }
    }
    // On a terminal: no alternate screen, no box, no bell; the usage and exit code 0.
    PtyRun run = run_on_terminal(kesp_binary(), dir.path, nullptr, "", "--help");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(run.output.find('\a'), std::string::npos);
    EXPECT_NE(run.output.find("usage: kesp"), std::string::npos);
}

} // namespace
