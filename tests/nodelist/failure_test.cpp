// Runs that end inside the nodelist upkeep or the first lookup, and the run after them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

class UpkeepFailure : public NodelistFixture {
protected:
    void SetUp() override {
        NodelistFixture::SetUp();
        // The child must work on this test's folder, so fork instead of re-running.
        GTEST_FLAG_SET(death_test_style, "fast");
        add_list("NODELIST.001", "Zone,2\r\n,1\r\n", LIST_NODELIST, std::nullopt, "NODELIST");
        add_list("POINTS.LST", ",5\r\n", LIST_POINTLIST);
    }
    std::string age() const { return kesp_test::read_file(dir.file("KESP_NL.AGE")); }
    const std::string complete_age = std::string("\x01\x02\x00\x02", 4);
};

// The message says where the list was looked for, and why what stands under its name
// is no list.
TEST_F(UpkeepFailure, MissingListIsAnErrorThatNamesItsFolder) {
    kesp_test::make_dirs(dir.file("FOLDER.TXT"));
    ASSERT_EQ(::mkfifo(dir.file("PIPE.TXT").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("PIPE.TXT"), dir.file("TOPIPE.TXT"));
    kesp_test::make_dirs(dir.file("EDITIONS.001"));
    struct Case { const char* statement; std::string text; };
    const std::string in = " not found in " + dir.path;
    const Case cases[] = {
        {"NOLIST", "Nodelist NOLIST.*" + in},
        {"NOLIST.TXT", "Nodelist NOLIST.TXT" + in},
        {"NOWHERE/NOLIST", "Nodelist NOLIST.*" + in + "/NOWHERE (No such file or directory)"},
        {"POINTS.LST/NOLIST", "Nodelist NOLIST.*" + in + "/POINTS.LST (Not a directory)"},
        {"FOLDER.TXT", "Nodelist FOLDER.TXT" + in + " (FOLDER.TXT: not a regular file (folder))"},
        {"PIPE.TXT", "Nodelist PIPE.TXT" + in + " (PIPE.TXT: not a regular file (FIFO))"},
        {"TOPIPE.TXT", "Nodelist TOPIPE.TXT" + in + " (TOPIPE.TXT: not a regular file (FIFO))"},
        {"EDITIONS", "Nodelist EDITIONS.*" + in + " (EDITIONS.001: not a regular file (folder))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        settings.nodelists.front().name = dir.file(c.statement);
        const NodelistError error = resolve_all();
        EXPECT_EQ(error.code, NODELIST_NOT_FOUND);
        EXPECT_EQ(error.text, c.text);
        EXPECT_TRUE(error.logged);
    }
}

TEST_F(UpkeepFailure, ListThatCannotBeOpenedLeavesARebuildForTheNextRun) {
    upkeep();
    close_node_index();
    ASSERT_EQ(age(), complete_age);

    // A changed list that is gone by the time it is read.
    kesp_test::set_mtime(dir.file("POINTS.LST"), 2000000000);
    resolve_all();
    std::filesystem::rename(dir.file("POINTS.LST"), dir.file("POINTS.OLD"));
    const std::string index = kesp_test::read_file(dir.file("KESP_NL.IDX"));
    const CompileResult result = compile_nodelist();
    EXPECT_EQ(result.error.code, NODELIST_CANT_OPEN);
    EXPECT_EQ(result.error.text, "Can't open: POINTS.LST (" + dir.path + "/POINTS.LST: No such file or directory)");
    close_node_index();
    // The compilation was made beside the index in use, which stays as it was, and
    // none of its own files is left behind.
    EXPECT_EQ(age(), complete_age);
    EXPECT_EQ(kesp_test::read_file(dir.file("KESP_NL.IDX")), index);
    for (const char* name : {"KESP_NL.NEW", "KESP_ZN.NEW", "KESP_AG.NEW"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;

    std::filesystem::rename(dir.file("POINTS.OLD"), dir.file("POINTS.LST"));
    resolve_all();
    EXPECT_TRUE(needs_rebuild());
    compile_nodelist();
    EXPECT_EQ(age(), complete_age);
    EXPECT_NE(find_node({0xFFFF, 0, 5, 0}), nullptr);
}

TEST_F(UpkeepFailure, IndexFolderThatCannotBeWritten) {
    struct Case { const char* what; const char* blocker; const char* message; };
    const Case cases[] = {
        {"the folder is a file", "", "Can't create: KESP_NL.AGE (<F>/KESP_AG.NEW: Not a directory)"},
        {"the zone file is a folder", "KESP_ZN.IDX", "Can't create: KESP_ZN.IDX (<F>/KESP_ZN.IDX: Is a directory)"},
        {"the index is a folder", "KESP_NL.IDX", "Can't create: KESP_NL.IDX (<F>/KESP_NL.IDX: Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file(std::string("idx_") + c.blocker);
        if (*c.blocker) {
            kesp_test::make_dirs(folder + "/" + c.blocker);
        } else {
            kesp_test::write_file(folder, "a file");
        }
        settings.index_path = folder;
        resolve_all();
        const CompileResult result = compile_nodelist();
        close_node_index();
        std::string message = c.message;
        message.replace(message.find("<F>"), 3, folder);
        EXPECT_EQ(result.error.code, NODELIST_CANT_CREATE);
        EXPECT_EQ(result.error.text, message);
        EXPECT_TRUE(result.notices.empty());
        if (*c.blocker) {
            for (const char* name : {"KESP_NL.NEW", "KESP_ZN.NEW", "KESP_AG.NEW"})
                EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
        }

        // Once the folder is fixed, the next run rebuilds everything.
        std::filesystem::remove_all(*c.blocker ? folder + "/" + c.blocker : folder);
        kesp_test::make_dirs(folder);
        resolve_all();
        EXPECT_TRUE(needs_rebuild());
        compile_nodelist();
        EXPECT_EQ(kesp_test::read_file(folder + "/KESP_NL.AGE"), complete_age);
        EXPECT_NE(find_node({2, 2, 1, 0}), nullptr);
        close_node_index();
    }
}

TEST_F(UpkeepFailure, LookupWithoutZoneFileEndsTheRun) {
    upkeep();
    close_node_index();
    std::filesystem::remove(dir.file("KESP_ZN.IDX"));
    resolve_all();
    ASSERT_FALSE(needs_rebuild());
    const std::string text = "find_node: can't open: " + dir.path + "\\KESP_ZN.IDX (" + dir.path +
                             "/KESP_ZN.IDX: No such file or directory)";
    const NodeSearch search = search_node({2, 2, 1, 0});
    EXPECT_EQ(search.record, nullptr);
    EXPECT_EQ(search.error.code, NODELIST_INDEX_UNUSABLE);
    EXPECT_EQ(search.error.text, text);
    // The age file went with the failure: the next run compiles afresh.
    EXPECT_FALSE(std::filesystem::exists(dir.file("KESP_NL.AGE")));
    // The pass's lookup ends the run on it.
    EXPECT_EXIT(find_node({2, 2, 1, 0}), testing::ExitedWithCode(1), "Error: find_node: can't open: ");
}

} // namespace
} // namespace kesp
