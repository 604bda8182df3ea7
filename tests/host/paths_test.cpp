// DOS paths against a temporary tree with mixed-case names.
#include "host/paths.hpp"
#include "host/files.hpp"
#include "support/env.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <unistd.h>

namespace {

using kesp_test::TempDir;

class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        kesp_test::make_dirs(tree.file("fd/mail"));
        kesp_test::make_dirs(tree.file("FD/Mail"));
        kesp_test::make_dirs(tree.file("Nodelist"));
        kesp_test::make_dirs(tree.file("nodeLIST"));
        kesp_test::write_file(tree.file("fd/mail/12.msg"), "x");
        kesp_test::write_file(tree.file("fd/mail/12.MSG"), "x");
        kesp_test::write_file(tree.file("fd/mail/Kesp.Mrk"), "x");
        kesp_test::write_file(tree.file("fd/mail/kesp"), "x");
        kesp_test::write_file(tree.file("fd/mail/dot."), "x");
        kesp_test::write_file(tree.file("fd/mail/DOT"), "x");
        kesp_test::write_file(tree.file("FD/Mail/r48pnt"), "x");
        kesp_test::write_file(tree.file("Nodelist/NODELIST.107"), "x");
        env.set("KESP_DRIVE_C", tree.path);
        env.set("KESP_DRIVE_D", std::nullopt);
    }
    TempDir tree;
    kesp_test::ScopedEnv env;
};

TEST_F(Paths, DosPathsToHostPaths) {
    const std::string t = tree.path;
    struct Case {
        std::string dos;
        std::string host;
    } cases[] = {
        {"C:\\fd\\mail\\12.msg", t + "/fd/mail/12.msg"},             // exact case
        {"C:\\fd\\mail\\12.MSG", t + "/fd/mail/12.MSG"},             // exact case wins
        {"C:\\fd\\mail\\12.Msg", t + "/fd/mail/12.MSG"},             // first in byte order
        {"c:/FD/MAIL/kesp.mrk", t + "/FD/Mail/kesp.mrk"},            // lower-case drive, slashes
        {"C:\\Fd\\mail\\KESP.MRK", t + "/FD/Mail/KESP.MRK"},         // "FD" before "fd" in byte order
        {"C:\\fd\\MAIL\\KESP.MRK", t + "/fd/mail/Kesp.Mrk"},
        {"C:/fd\\mail/./Kesp.mrk", t + "/fd/mail/./Kesp.Mrk"},       // mixed separators, "."
        {"C:\\fd\\mail\\NEW.MSG", t + "/fd/mail/NEW.MSG"},           // missing last component as written
        {"C:\\NoSuch\\Dir\\File", t + "/NoSuch/Dir/File"},
        {"C:\\NODELIST\\nodelist.107", t + "/Nodelist/NODELIST.107"},
        {"C:\\fd\\MAIL\\kesp.", t + "/fd/mail/kesp"},                // DOS: "NAME." is NAME
        {"C:\\FD.\\MAIL\\R48PNT.", t + "/FD/Mail/r48pnt"},
        {"C:\\fd\\mail\\12.MSG.", t + "/fd/mail/12.MSG"},
        {"C:\\fd\\mail\\dot.", t + "/fd/mail/dot."},                 // an exact name wins
        {"C:\\fd\\mail\\NEW.", t + "/fd/mail/NEW."},                 // missing: as written
        {"C:\\fd\\\\mail\\", t + "/fd/mail"},                        // doubled and trailing separators
        {"C:\\", t},
        {"C:", t},
        {"D:\\FD\\MAIL", "/FD/MAIL"},                                // no KESP_DRIVE_D: the root
        {"\\etc\\PASSWD", "/etc/passwd"},
        {"/ETC", "/etc"},
    };
    for (const Case& c : cases) EXPECT_EQ(kesp::host_path(c.dos), c.host) << c.dos;
}

TEST_F(Paths, RelativePathsAreMatchedInTheCurrentDirectory) {
    char* old = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(tree.path.c_str()), 0);
    EXPECT_EQ(kesp::host_path("FD\\MAIL\\12.msg"), "FD/Mail/12.msg");
    EXPECT_EQ(kesp::host_path("fd\\MAIL\\12.msg"), "fd/mail/12.msg");
    EXPECT_EQ(kesp::host_path("nodelist"), "Nodelist");  // before "nodeLIST" in byte order
    EXPECT_EQ(kesp::host_path("new.cfg"), "new.cfg");
    ASSERT_EQ(::chdir(old), 0);
    free(old);
}

// Spellings found once are taken again only while they still exist: a folder renamed
// to another case between two lookups is found under its new name.
TEST_F(Paths, FolderRenamedBetweenLookupsIsFoundAgain) {
    kesp_test::make_dirs(tree.file("Inbound"));
    EXPECT_EQ(kesp::host_path("C:\\INBOUND\\1.MSG"), tree.path + "/Inbound/1.MSG");
    ASSERT_EQ(::rename(tree.file("Inbound").c_str(), tree.file("inBound").c_str()), 0);
    EXPECT_EQ(kesp::host_path("C:\\INBOUND\\1.MSG"), tree.path + "/inBound/1.MSG");
    EXPECT_EQ(kesp::host_path("C:\\INBOUND\\1.MSG"), tree.path + "/inBound/1.MSG");
}

// A folder searched for a name spelt otherwise is listed once for the run: a file that
// another program puts there later is not seen under another spelling, but one that
// the program itself creates is.
TEST_F(Paths, ListingsLastTheRunAndTakeTheFilesTheProgramCreates) {
    kesp_test::make_dirs(tree.file("Out"));
    EXPECT_EQ(kesp::host_path("C:\\OUT\\A.MSG"), tree.path + "/Out/A.MSG");
    kesp_test::write_file(tree.file("Out/b.msg"), "x");
    EXPECT_EQ(kesp::host_path("C:\\OUT\\B.MSG"), tree.path + "/Out/B.MSG");
    EXPECT_EQ(kesp::host_path("C:\\Out\\b.msg"), tree.path + "/Out/b.msg");   // spelt exactly

    for (kesp::OpenMode mode : {kesp::OPEN_CREATE, kesp::OPEN_CREATE_NEW, kesp::OPEN_APPEND}) {
        const std::string name = "c" + std::to_string(mode) + ".msg";
        kesp::HostFile file;
        ASSERT_TRUE(kesp::file_open(file, "C:\\OUT\\" + name, mode, kesp::SHARE_DENY_NONE));
        EXPECT_EQ(kesp::host_path("C:\\OUT\\" + kesp::upper_case(name)), tree.path + "/Out/" + name);
    }
}

TEST(PathText, BaseNameAndStripBackslash) {
    EXPECT_EQ(kesp::base_name("C:\\FD\\MAIL\\12.MSG"), "12.MSG");
    EXPECT_EQ(kesp::base_name("C:KESP.CFG"), "KESP.CFG");
    EXPECT_EQ(kesp::base_name("dir/file"), "file");
    EXPECT_EQ(kesp::base_name("plain"), "plain");
    EXPECT_EQ(kesp::base_name("C:\\FD\\"), "");
    // Linux names may hold a colon; only the drive's is a separator.
    EXPECT_EQ(kesp::base_name("C:\\NETMAIL\\7a:b.msg"), "7a:b.msg");
    EXPECT_EQ(kesp::base_name("/srv/fido/netmail/7a:b.msg"), "7a:b.msg");
    EXPECT_EQ(kesp::base_name("7a:b.msg"), "7a:b.msg");
    EXPECT_EQ(kesp::strip_backslash("C:\\FD\\MAIL\\"), "C:\\FD\\MAIL");
    EXPECT_EQ(kesp::strip_backslash("C:\\FD\\MAIL\\\\"), "C:\\FD\\MAIL\\");
    EXPECT_EQ(kesp::strip_backslash("C:\\FD\\MAIL"), "C:\\FD\\MAIL");
    EXPECT_EQ(kesp::strip_backslash(""), "");
    EXPECT_EQ(kesp::upper_case("kesp_nl.idx \xe4"), "KESP_NL.IDX \xe4");
}

TEST(PathText, PathSplitsAtSemicolonOrColon) {
    kesp_test::ScopedEnv env;
    struct Case {
        const char* path;
        std::vector<std::string> dirs;
    } cases[] = {
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {"C:\\DOS;C:\\FD;", {"C:\\DOS", "C:\\FD"}},
        {"C:\\FD;", {"C:\\FD"}},
        {"C:\\FD", {"C", "\\FD"}},  // no ";": the colon separates
        {"/a::/b", {"/a", "/b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        env.set("PATH", c.path);
        EXPECT_EQ(kesp::path_directories(), c.dirs) << c.path;
    }
    env.set("PATH", std::nullopt);
    EXPECT_TRUE(kesp::path_directories().empty());
    EXPECT_EQ(kesp::env_value("PATH"), nullptr);
}

} // namespace

namespace {

// A name looked for along PATH is found in any spelling, in a small folder (listed) as
// in a big one (its few spellings looked up instead), and PATH's order holds.
TEST_F(Paths, NamesAlongPathAreFoundInAnySpellingInSmallAndBigFolders) {
    kesp_test::make_dirs(tree.file("small"));
    kesp_test::make_dirs(tree.file("big"));
    kesp_test::make_dirs(tree.file("empty"));
    // Names long enough that the folder grows past a few pages.
    for (int i = 0; i < 300; ++i)
        kesp_test::write_file(tree.file("big/a_program_with_a_name_long_enough_to_fill_the_folder_soon_" +
                                        std::to_string(i)), "");
    const std::string small = tree.file("small"), big = tree.file("big"), empty = tree.file("empty");
    struct Case {
        const char* what;
        std::string small_file, big_file;   // "" for none
        std::string path;
        std::string name;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"big folder, other case", "", "FD.SYS", empty + ":" + big, "fd.sys", big + "\\fd.sys"},
        {"big folder, mixed case", "", "Fd.Sys", big, "FD.SYS", big + "\\FD.SYS"},
        {"big folder, dots at the end", "", "fd", big, "FD.", big + "\\FD."},
        {"small folder, other case", "FD.SYS", "", small, "fd.sys", small + "\\fd.sys"},
        {"first on PATH wins", "fd.sys", "FD.SYS", big + ":" + small, "fd.sys", big + "\\fd.sys"},
        {"none anywhere", "", "fd.sys.old", small + ":" + big, "fd.sys", std::nullopt},
        {"a name of many letters", "", "KESP.CFG", big, "kesp.cfg", big + "\\kesp.cfg"},
        {"only the folder's own name", "", "", big, "big", std::nullopt},
    };
    char* old_cwd = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(empty.c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kesp::reset_paths_state();
        if (!c.small_file.empty()) kesp_test::write_file(tree.file("small/" + c.small_file), "x");
        if (!c.big_file.empty()) kesp_test::write_file(tree.file("big/" + c.big_file), "x");
        env.set("PATH", c.path);
        EXPECT_EQ(kesp::find_here_or_on_path(c.name), c.found);
        if (!c.small_file.empty()) std::filesystem::remove(tree.file("small/" + c.small_file));
        if (!c.big_file.empty()) std::filesystem::remove(tree.file("big/" + c.big_file));
    }
    ASSERT_EQ(::chdir(old_cwd), 0);
    free(old_cwd);
}

} // namespace
