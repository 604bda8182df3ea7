// The command line and the place of the configuration file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "driver/options.hpp"
#include "host/screen.hpp"
#include "support/support.hpp"

namespace {

// Checks how kesp takes its settings from the command line and the environment, where it finds its
// configuration file, and what it says about unmapped drives and about running as root. The tests
// from the option table to the drive table call kesp's functions in this process, so they share
// its global settings and config_location, and some also change environment variables or the
// current folder. They therefore set a known state before the call and put defaults back after it,
// or one case would leak into the next. The last two tests start the real program in a temporary
// folder and judge it by exit code and standard error.
struct OptionCase {
    std::vector<std::string> args;
    int noarclog, reprocess, kill;
    std::optional<std::string> config;  // -c value, or the KESP folder when not given
    bool names_file;
    std::optional<std::string> ra;
    std::string boxes;                  // the error boxes, as the headless lines
};

TEST(Options, Table) {
    // Several rows fix where parsing ends. A word without a dash stops it, so {"x", "-f"} leaves
    // reprocess at 0. A value must be joined to its letter: in {"-c", "C:\\KESP.CFG", "-k"} the
    // lone -c gives the box, the path then counts as such a stopping word, and kill stays 0.
    // Letters add up over arguments in either case, so -ff and -F make reprocess 3.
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
        // A Linux long option is one unknown flag, named whole; the letters after it count.
        {{"--bogus", "-k"}, 0, 0, 1, "C:\\FD", false, "C:\\RA", "Error: Unknown flag '--bogus', ignored\n"},
        {{"--", "--f", "-f"}, 0, 1, 0, "C:\\FD", false, "C:\\RA",
         "Error: Unknown flag '--', ignored\nError: Unknown flag '--f', ignored\n"},
    };
    kesp::init_screen();
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // The flags are counters that add to what is there, so each case needs fresh settings. The
        // RA path and the C:\FD folder are preset as if the environment had given them; a row
        // without a valid -r or -c must leave them as they are.
        kesp::settings = kesp::Settings{};
        kesp::settings.ra_path = "C:\\RA";
        kesp::config_location = kesp::ConfigLocation{std::string("C:\\FD"), false};
        std::vector<std::string> strings{"kesp"};
        strings.insert(strings.end(), c.args.begin(), c.args.end());
        // The pointers lead into the strings themselves, so the strings vector must be complete
        // before this loop and must not grow until read_options returns. The closing null follows
        // the argv convention and is not counted in the argument count passed below.
        std::vector<char*> argv;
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

TEST(Options, CountersStopAtTheirTop) {
    // One argument with 300 times the letter f: the counter must stay at 255, where one that
    // wrapped at 256 would show 44.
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
    // The folder is kept as written, trailing backslash included; joining it to the file name is
    // left to locate_config.
    EXPECT_EQ(kesp::config_location.text, std::optional<std::string>("C:\\FD\\"));
    EXPECT_FALSE(kesp::config_location.names_file);
    EXPECT_EQ(kesp::settings.ra_path, std::optional<std::string>("C:\\RA"));
    // Emptied again so that the missing values below come from the second read and are not left
    // from the first. An empty KESP counts the same as one that is not set.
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
    // The name in capitals is deliberate: the rows that reach this folder expect a path ending in
    // kesp.cfg, so the search must match names without regard to case.
    kesp_test::write_file(dir.file("two/KESP.CFG"), "");
    struct Case {
        std::optional<std::string> location;
        bool names_file;
        std::string cwd, path;
        std::optional<std::string> expected;
    };
    const std::string one = dir.file("one"), two = dir.file("two");
    // A location that is set wins without a search: the first three rows run in "here", which has
    // a kesp.cfg, and still get the C: path, though the test makes no such file. A folder gets a
    // backslash only if it lacks one. PATH may be split by ":" or ";", and folder "one", which has
    // no file, is passed over.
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
    // Copied into a string because a later setenv may change or free the text that getenv points
    // to.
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

namespace {

// A host folder in DOS form on drive C: without its variable, where C: stands for "/".
std::string on_unmapped_c(const std::string& host) {
    // Needs an absolute host path, whose first slash becomes the root backslash: /tmp/x gives
    // C:\tmp\x.
    std::string dos = "C:" + host;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

// Builds the expected note for one drive. The drive letter is given in capitals, while dos is
// quoted as the configuration spells it, so a path starting with "d:" still goes with drive D and
// KESP_DRIVE_D.
std::string drive_note(char drive, const std::string& dos, const std::string& host) {
    const std::string variable = std::string("KESP_DRIVE_") + drive;
    return std::string("Drive ") + drive + ": stands for / (" + variable + " is not set), so " + dos + " is " +
           host + "; if the node's files are in another folder, set " + variable + " to it, as in " + variable +
           "=/srv/fido\n";
}

} // namespace

// A drive without its KESP_DRIVE_ variable stands for "/". Where a path of the
// configuration on such a drive cannot serve the run, one closing note per drive names
// the path, what it is on Linux and the variable to set; a mapped drive, a path that
// serves, or a path without a drive gives none.
TEST(ClosingNotes, DriveWithoutItsVariable) {
    kesp_test::TempDir dir;
    kesp_test::make_dirs(dir.file("mail"));
    kesp_test::make_dirs(dir.file("lists"));
    // A plain file, used where a folder is wanted: a path that exists but is of the wrong kind
    // must give a note too.
    kesp_test::write_file(dir.file("file"), "");
    const std::string here = on_unmapped_c(dir.path), absent = here + "\\absent";
    struct Case {
        const char* name;
        // An empty bad, log or list leaves that setting untouched; netmail and index are set in
        // every case.
        std::string netmail, index, bad, log, list;
        bool map_c;
        std::string notes;
    };
    const std::string there = here + "\\mail";
    // For a missing log folder the note quotes the whole log path, but for a nodelist only its
    // folder. In "one note per drive" both ONE and TWO are missing on C:, and just the first is
    // named. The D: path there has no slash after the colon and is still taken from the root. The
    // mapped row's folders do not exist either, yet it gives no note.
    const Case cases[] = {
        {"every path serves", there, there, there, here + "\\KESP.LOG", here + "\\lists\\NODELIST", false, ""},
        {"netmail folder missing", absent + "\\NETMAIL", there, "", "", "", false,
         drive_note('C', absent + "\\NETMAIL", dir.file("absent/NETMAIL"))},
        {"a file for the index folder", there, here + "\\file", "", "", "", false,
         drive_note('C', here + "\\file", dir.file("file"))},
        {"log folder missing", there, there, "", absent + "\\KESP.LOG", "", false,
         drive_note('C', absent + "\\KESP.LOG", dir.file("absent/KESP.LOG"))},
        {"list folder missing", there, there, "", "", absent + "\\NODELIST", false,
         drive_note('C', absent, dir.file("absent"))},
        {"one note per drive", absent + "\\ONE", absent + "\\TWO", "d:" + dir.path.substr(1) + "\\absent", "", "",
         false,
         drive_note('C', absent + "\\ONE", dir.file("absent/ONE")) +
             drive_note('D', "d:" + dir.path.substr(1) + "\\absent", dir.file("absent"))},
        {"mapped drive", "C:\\NETMAIL", "C:\\INDEX", "", "", "", true, ""},
        {"no drive", "absent\\NETMAIL", "\\" + dir.path.substr(1) + "\\absent", "", "", "", false, ""},
    };
    const char* saved_path = ::getenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv("KESP_DRIVE_C");
        ::unsetenv("KESP_DRIVE_D");
        // Both variables were cleared first, so a mapping from an earlier case or from the
        // caller's environment cannot hide a note.
        if (c.map_c) ::setenv("KESP_DRIVE_C", dir.path.c_str(), 1);
        kesp::settings = kesp::Settings{};
        // Notes are kept until shown or forgotten; without this a case could print those of the
        // one before.
        kesp::forget_closing_notes();
        kesp::settings.netmail_path = c.netmail;
        kesp::settings.index_path = c.index;
        if (!c.bad.empty()) kesp::settings.bad_mail_path = c.bad;
        if (!c.log.empty()) kesp::settings.log_file = c.log;
        if (!c.list.empty()) {
            kesp::settings.nodelists.emplace_back();
            kesp::settings.nodelists.back().name = c.list;
        }
        kesp::note_unmapped_drives();
        // Capture starts after the notes are collected, so the text compared is what
        // show_closing_notes writes.
        testing::internal::CaptureStderr();
        kesp::show_closing_notes();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.notes);
    }
    ::unsetenv("KESP_DRIVE_C");
    if (saved_path) ::setenv("PATH", saved_path, 1);
    kesp::settings = kesp::Settings{};
    kesp::forget_closing_notes();
}

// The whole run: the error that ends it comes first, the note last, on standard error.
TEST(ClosingNotes, ComeAfterTheErrorThatEndsTheRun) {
    kesp_test::TempDir dir;
    kesp_test::make_dirs(dir.file("index"));
    kesp_test::write_file(dir.file("nodelist.001"), "Zone,2\r\nHost,250\r\n,100\r\n");
    const std::string netmail = on_unmapped_c(dir.path) + "\\NETMAIL";
    // The index folder and the nodelist exist, and only netpath names a drive, so the missing
    // netmail folder is what ends the run.
    kesp_test::write_file(dir.file("kesp.cfg"),
                          "node 2:250/100\nnetpath " + netmail + "\nidxpath index\nnodelist nodelist.*\n");
    const kesp_test::RunResult run = kesp_test::run_program(kesp_test::kesp_binary(), {}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    std::string shown = netmail;   // the folder paths are kept in capitals
    // The lambda takes unsigned char because toupper is undefined for negative char values. Only
    // the DOS path is put in capitals; the Linux path in the note keeps the temporary folder's own
    // spelling.
    std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string note = drive_note('C', shown, dir.file("NETMAIL"));
    // Guards the subtraction below, which would wrap around if the output were shorter than the
    // note, and also requires some text ahead of the note.
    ASSERT_GT(run.err.size(), note.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - note.size()), note) << run.err;
    // rfind with position 0 can match only at the very start, so this checks that the error comes
    // first.
    EXPECT_EQ(run.err.rfind("Error: Can't read netmail folder " + shown, 0), 0u) << run.err;
}

// Run as root, kesp says in one line that it should not be, and goes on; KESP_AS_ROOT
// keeps the line back, and another account never sees it, nor does --help.
TEST(RootWarning, OneLineAndTheRunGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: run the tests as root (CI does) to check the warning";
    kesp_test::TempDir dir;
    // One case runs as uid 65534 inside this folder, which belongs to root, so other accounts must
    // be able to enter it.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string warning = "Warning: kesp runs as root: the files it creates will be root's, and root writes "
                                "even to read-only (locked) messages; run it as the node's own user\n";
    const std::string none = "Error: No configuration file !\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int uid;
        int exit_code;
        std::string err_start;
    };
    // A uid of -1 keeps the test's own account, root. An empty KESP_AS_ROOT does not hold the
    // warning back; "yes" does. The folder has no kesp.cfg, so the runs end with code 1, except
    // --help, which is answered first.
    const Case cases[] = {
        {"root", {}, {{"KESP_AS_ROOT", ""}}, -1, 1, warning + none},
        {"root, KESP_AS_ROOT set", {}, {{"KESP_AS_ROOT", "yes"}}, -1, 1, none},
        {"another account", {}, {{"KESP_AS_ROOT", ""}}, 65534, 1, none},
        {"root asks for help", {"--help"}, {{"KESP_AS_ROOT", ""}}, -1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kesp_test::RunLimits limits;
        limits.uid = c.uid;
        const kesp_test::RunResult run = kesp_test::run_program(kesp_test::kesp_binary(), c.args, dir.path, c.env, limits);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Only the start is compared, because more text follows the configuration error.
        EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start);
        // Both searches must agree: position 0 where the warning is due, npos elsewhere. For
        // --help the expected start is empty, so this line is what proves that no warning was
        // shown.
        EXPECT_EQ(run.err.find("Warning"), c.err_start.find("Warning")) << run.err;
    }
}
