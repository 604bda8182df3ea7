// Choosing the list file of a statement, and when a run rebuilds the index.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/dirsearch.hpp"
#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

class ResolveTest : public NodelistFixture {};

TEST_F(ResolveTest, EditionChoice) {
    struct File { const char* name; std::int64_t time; };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* statement;
        const char* resolved;  // nullptr: none
        std::uint16_t age_word;
        std::int64_t file_time;
    };
    const std::vector<Case> cases = {
        {"newest numbered edition wins, .TXT does not count",
         {{"NODELIST.100", 1000000000}, {"nodelist.107", 1000000200}, {"NODELIST.TXT", 1000000400}},
         "NODELIST", "NODELIST.107", 107 | 0x200, 1000000200},
        {"equal times keep the first in name order",
         {{"NODELIST.107", 1000000000}, {"NODELIST.100", 1000000000}, {"NODELIST.099", 999999998}},
         "NODELIST", "NODELIST.100", 100 | 0x200, 1000000000},
        {"no numbered edition gives .000", {{"NODELIST.TXT", 1000000000}, {"NODELIST.1234", 1000000000},
                                            {"NODELIST.12", 1000000000}},
         "NODELIST", "NODELIST.000", 0x200, 0},
        {"a statement with an extension takes that file",
         {{"MYLIST.TXT", 1000000000}, {"MYLIST.123", 1000000200}}, "MYLIST.TXT", nullptr, 0x200, 1000000000},
        {"a pattern with an extension takes its first match",
         {{"NODELIST.TXT", 1000000400}, {"NODELIST.107", 1000000200}}, "NODELIST.*", "NODELIST.107", 0x200,
         1000000200},
        {"a dot in the folder name is no extension",
         {{"sub.dir/PNT.005", 1000000000}}, "sub.dir/PNT", "sub.dir/PNT.005", 5 | 0x200, 1000000000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(n++));
        for (const File& f : c.files) {
            const std::string path = folder + "/" + f.name;
            kesp_test::make_dirs(path.substr(0, path.rfind('/')));
            kesp_test::write_file(path, ",1\n");
            kesp_test::set_mtime(path, f.time);
        }
        NodelistSpec spec;
        spec.name = folder + "/" + c.statement;
        resolve_list_file(spec);
        if (c.resolved) {
            ASSERT_TRUE(spec.resolved_name.has_value());
            EXPECT_EQ(*spec.resolved_name, folder + "/" + c.resolved);
        } else {
            EXPECT_FALSE(spec.resolved_name.has_value());
        }
        EXPECT_EQ(spec.list_file(), c.resolved ? folder + "/" + c.resolved : spec.name);
        EXPECT_EQ(spec.age_word, c.age_word);
        EXPECT_EQ(spec.file_time, c.file_time);
    }
}

TEST_F(ResolveTest, NewestEditionOfRealSegments) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    NodelistSpec spec;
    spec.name = real + "/cfido-r65/NODELIST";
    resolve_list_file(spec);
    ASSERT_TRUE(spec.resolved_name.has_value());
    // Whatever the file times are: none of the editions is newer than the one chosen,
    // and none of equal time comes before it in name order.
    for (const DirEntry& entry : find_files(real + "/cfido-r65/NODELIST.*")) {
        const std::string path = real + "/cfido-r65/" + entry.name;
        EXPECT_LE(entry_time(entry), spec.file_time) << entry.name;
        if (entry_time(entry) == spec.file_time) {
            EXPECT_GE(path, *spec.resolved_name);
        }
    }
    EXPECT_EQ(spec.age_word, std::stoi(spec.resolved_name->substr(spec.resolved_name->size() - 3)) | 0x200);
}

class RebuildTest : public NodelistFixture {};

TEST_F(RebuildTest, WhenASecondRunRebuilds) {
    const std::int64_t T = 1500000000;  // the index's time after the first run
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> change;
        bool rebuild;
    };
    auto touch = [](const std::string& path, std::int64_t time) { kesp_test::set_mtime(path, time); };
    const std::vector<Case> cases = {
        {"nothing changed", [](const std::string&) {}, false},
        {"list touched, newer than the index", [&](const std::string& f) { touch(f + "/NODELIST.107", T + 2); }, true},
        {"list touched, still older", [&](const std::string& f) { touch(f + "/NODELIST.107", T - 2); }, false},
        {"list as old as the index", [&](const std::string& f) { touch(f + "/NODELIST.107", T); }, false},
        {"new older edition", [&](const std::string& f) {
             kesp_test::write_file(f + "/NODELIST.114", ",1\n");
             touch(f + "/NODELIST.114", T - 50);
         }, true},
        {"statement added", [&](const std::string& f) {
             kesp_test::write_file(f + "/EXTRA.LST", ",1\n");
             touch(f + "/EXTRA.LST", T - 100);
             NodelistSpec spec;
             spec.name = f + "/EXTRA.LST";
             settings.nodelists.push_back(spec);
         }, true},
        {"statement removed", [&](const std::string&) { settings.nodelists.pop_back(); }, true},
        {"statements reordered", [&](const std::string&) {
             std::swap(settings.nodelists.front(), settings.nodelists.back());
         }, true},
        {"short age file", [&](const std::string& f) {
             kesp_test::write_file(f + "/KESP_NL.AGE", std::string("\x6b\x02\x00", 3));
         }, true},
        {"age file with a word too many", [&](const std::string& f) {
             kesp_test::write_file(f + "/KESP_NL.AGE", kesp_test::read_file(f + "/KESP_NL.AGE") + "xx");
         }, true},
        {"age file missing", [&](const std::string& f) { std::remove((f + "/KESP_NL.AGE").c_str()); }, true},
        {"index missing", [&](const std::string& f) { std::remove((f + "/KESP_NL.IDX").c_str()); }, true},
        {"kesp.cfg newer than the index", [&](const std::string&) { touch(dir.file("KESP.CFG"), T + 2); }, true},
        {"fd.sys read and newer than the index", [&](const std::string& f) {
             kesp_test::write_file(f + "/FD.SYS", "");
             touch(f + "/FD.SYS", T + 2);
             settings.frontdoor_config = 1;
             settings.fd_sys_path = f + "/FD.SYS";
         }, true},
        {"fd.sys read and older", [&](const std::string& f) {
             kesp_test::write_file(f + "/FD.SYS", "");
             touch(f + "/FD.SYS", T - 2);
             settings.frontdoor_config = 1;
             settings.fd_sys_path = f + "/FD.SYS";
         }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(n++));
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        settings.frontdoor_config = 0;
        settings.fd_sys_path.reset();
        settings.nodelists.clear();
        kesp_test::set_mtime(dir.file("KESP.CFG"), T - 1000);
        add_list("case" + std::to_string(n - 1) + "/NODELIST.107", "Zone,2\r\n,1\r\n", 0, std::nullopt,
                 "case" + std::to_string(n - 1) + "/NODELIST");
        add_list("case" + std::to_string(n - 1) + "/POINTS.LST", ",1\r\n", 1);
        touch(folder + "/NODELIST.107", T - 100);
        touch(folder + "/POINTS.LST", T - 100);

        upkeep();
        close_node_index();
        ASSERT_EQ(kesp_test::read_file(folder + "/KESP_NL.AGE"), std::string("\x6b\x02\x00\x02", 4));
        touch(folder + "/KESP_NL.IDX", T);
        resolve_all();
        ASSERT_FALSE(needs_rebuild());

        c.change(folder);
        resolve_all();
        EXPECT_EQ(needs_rebuild(), c.rebuild);
    }
}

} // namespace
} // namespace kesp
