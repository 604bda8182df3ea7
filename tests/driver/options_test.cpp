// The command line and the place of the configuration file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/settings.hpp"
#include "driver/options.hpp"
#include "host/screen.hpp"
#include "support/support.hpp"

namespace {

// Drives the command line reader, the environment reader and the search for the configuration
// file, and checks what they leave behind. Results of the two readers land in the globals
// kesp::settings and kesp::config_location, and locate_config then takes config_location as its
// input. Because these globals, the environment and the current folder outlive a test, each test
// sets up what it reads before the call.
struct OptionCase {
    std::vector<std::string> args;
    int noarclog, reprocess, kill;
    std::optional<std::string> config;  // -c value, or the KESP folder when not given
    bool names_file;
    std::optional<std::string> ra;
    std::string boxes;                  // the error boxes, as the headless lines
};

// A value must be joined to its letter, and the first word without a dash ends the scan. So in -c
// C:\KESP.CFG -k the lone -c is an error, the path stops the reading and kill stays 0. A dash with
// no letter is passed over.
TEST(Options, Table) {
    const OptionCase cases[] = {
        {{"-afk"}, 1, 1, 1, "C:\\FD", false, "C:\\RA", ""},
        {{"-A"}, 1, 0, 0, "C:\\FD", false, "C:\\RA", ""},
        {{"-ff", "-F"}, 0, 3, 0, "C:\\FD", false, "C:\\RA", ""},
        {{"-c"}, 0, 0, 0, "C:\\FD", false, "C:\\RA", "Error: Missing argument, usage: '-c<file>'\n"},
        {{"-c", "-k"}, 0, 0, 1, "C:\\FD", false, "C:\\RA", "Error: Missing argument, usage: '-c<file>'\n"},
        {{"-r"}, 0, 0, 0, "C:\\FD", false, "C:\\RA", "Error: Missing argument, usage: '-r<file>'\n"},
        {{"x", "-f"}, 0, 0, 0, "C:\\FD", false, "C:\\RA", ""},
        {{"-c", "C:\\KESP.CFG", "-k"}, 0, 0, 0, "C:\\FD", false, "C:\\RA",
         "Error: Missing argument, usage: '-c<file>'\n"},
        {{"-", "-a"}, 1, 0, 0, "C:\\FD", false, "C:\\RA", ""},
        {{"-aQz"}, 1, 0, 0, "C:\\FD", false, "C:\\RA",
         "Error: Unknown flag 'Q', ignored\nError: Unknown flag 'z', ignored\n"},
        {{"-cC:\\FD\\MY.CFG"}, 0, 0, 0, "C:\\FD\\MY.CFG", true, "C:\\RA", ""},
        {{"-Cfirst.cfg", "-csecond.cfg"}, 0, 0, 0, "second.cfg", true, "C:\\RA", ""},
        {{"-fcX.CFG", "-k"}, 0, 1, 1, "X.CFG", true, "C:\\RA", ""},  // the value takes the rest
        {{"-rD:\\RA", "-RE:\\RA2"}, 0, 0, 0, "C:\\FD", false, "E:\\RA2", ""},
        {{"-ka", "stop", "-q"}, 1, 0, 1, "C:\\FD", false, "C:\\RA", ""},
    };
    kesp::init_screen();
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // The flags count upwards, -ff -F giving 3, so without fresh settings one row would add to
        // the next.
        kesp::settings = kesp::Settings{};
        kesp::settings.ra_path = "C:\\RA";
        // Stands for a folder taken from KESP; rows without a -c value expect it untouched.
        kesp::config_location = kesp::ConfigLocation{std::string("C:\\FD"), false};
        std::vector<std::string> strings{"kesp"};
        strings.insert(strings.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers reach into strings, which must be complete by now: a later insertion could
        // move the texts and leave argv dangling.
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        kesp::read_options(static_cast<int>(strings.size()), argv.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.boxes);
        EXPECT_EQ(kesp::settings.noarclog, c.noarclog);
        EXPECT_EQ(kesp::settings.reprocess, c.reprocess);
        EXPECT_EQ(kesp::settings.kill, c.kill);
        EXPECT_EQ(kesp::config_location.text, c.config);
        EXPECT_EQ(kesp::config_location.names_file, c.names_file);
        EXPECT_EQ(kesp::settings.ra_path, c.ra);
    }
    kesp::settings = kesp::Settings{};
}

// Three hundred f in one argument end at 255, neither at 300 nor wrapped round to 300 - 256 = 44.
TEST(Options, CountersStopAtTheirTop) {
    std::string many = "-" + std::string(300, 'f');
    char* argv[] = {const_cast<char*>("kesp"), many.data(), nullptr};
    kesp::settings = kesp::Settings{};
    kesp::read_options(2, argv);
    EXPECT_EQ(kesp::settings.reprocess, 255);
    kesp::settings = kesp::Settings{};
}

TEST(Options, EnvironmentGivesTheDefaults) {
    kesp::settings = kesp::Settings{};
    kesp::config_location = kesp::ConfigLocation{};
    ::setenv("KESP", "C:\\FD\\", 1);
    ::setenv("RA", "C:\\RA", 1);
    kesp::read_environment();
    // The trailing backslash is kept here; locate_config copes with a folder given with or without
    // one.
    EXPECT_EQ(kesp::config_location.text, std::optional<std::string>("C:\\FD\\"));
    EXPECT_FALSE(kesp::config_location.names_file);
    EXPECT_EQ(kesp::settings.ra_path, std::optional<std::string>("C:\\RA"));
    // Cleared so that the second read starts with nothing set and its result owes nothing to the
    // first.
    kesp::config_location = kesp::ConfigLocation{};
    kesp::settings = kesp::Settings{};
    ::setenv("KESP", "", 1);
    ::unsetenv("RA");
    kesp::read_environment();
    EXPECT_FALSE(kesp::config_location.text);
    EXPECT_FALSE(kesp::settings.ra_path);
    ::unsetenv("KESP");
}

// Where kesp.cfg is found: -c, KESP, the current folder, then PATH.
TEST(ConfigLocation, Table) {
    kesp_test::TempDir dir;
    for (const char* sub : {"here", "empty", "one", "two"}) kesp_test::make_dirs(dir.file(sub));
    kesp_test::write_file(dir.file("here/kesp.cfg"), "");
    // Found although the search is for kesp.cfg: case does not matter, and the result still spells
    // the name in small letters.
    kesp_test::write_file(dir.file("two/KESP.CFG"), "");
    struct Case {
        std::optional<std::string> location;
        // True: location is the file itself and is returned as it stands. False: it is a folder,
        // and kesp.cfg is added, with a backslash between them where the folder does not end in
        // one.
        bool names_file;
        std::string cwd, path;
        std::optional<std::string> expected;
    };
    // PATH may be split at ':' or ';', and a folder without the file, such as one, is passed over.
    const std::string one = dir.file("one"), two = dir.file("two");
    const Case cases[] = {
        {"C:\\X\\MY.CFG", true, "here", "", "C:\\X\\MY.CFG"},
        {"C:\\FD\\", false, "here", "", "C:\\FD\\kesp.cfg"},
        {"C:\\FD", false, "here", "", "C:\\FD\\kesp.cfg"},
        {std::nullopt, false, "here", two, dir.file("here") + "\\kesp.cfg"},
        {std::nullopt, false, "empty", one + ":" + two, two + "\\kesp.cfg"},
        {std::nullopt, false, "empty", one + ";" + two + "\\", two + "\\kesp.cfg"},
        {std::nullopt, false, "empty", one, std::nullopt},
        {std::nullopt, false, "empty", "", std::nullopt},
    };
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    const char* old_path = ::getenv("PATH");
    // Copied, because setenv in the loop may invalidate the pointer that getenv gave.
    std::string saved_path = old_path ? old_path : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cwd + " PATH=" + c.path);
        kesp::config_location = kesp::ConfigLocation{c.location, c.names_file};
        ASSERT_EQ(::chdir(dir.file(c.cwd).c_str()), 0);
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(kesp::locate_config(), c.expected);
    }
    ::setenv("PATH", saved_path.c_str(), 1);
    ASSERT_EQ(::chdir(old_cwd), 0);
    kesp::config_location = kesp::ConfigLocation{};
}

} // namespace
