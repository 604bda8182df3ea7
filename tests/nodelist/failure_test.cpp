// Runs that end inside the nodelist upkeep or the first lookup, and the run after them.
#include <gtest/gtest.h>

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

TEST_F(UpkeepFailure, MissingListEndsTheRun) {
    settings.nodelists.front().name = dir.file("NOLIST");
    EXPECT_EXIT(resolve_all(), testing::ExitedWithCode(1), "Error: Nodelist NOLIST\\.\\* not found");
    settings.nodelists.front().name = dir.file("NOLIST.TXT");
    EXPECT_EXIT(resolve_all(), testing::ExitedWithCode(1), "Error: Nodelist NOLIST\\.TXT not found");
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
    EXPECT_EXIT(compile_nodelist(), testing::ExitedWithCode(1), "Error: Can't open: POINTS\\.LST");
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
        {"the folder is a file", "", "Error: Can't create: KESP_NL\\.AGE"},
        {"the zone file is a folder", "KESP_ZN.IDX", "Error: Can't create: KESP_ZN\\.IDX"},
        {"the index is a folder", "KESP_NL.IDX", "Error: Can't create: KESP_NL\\.IDX"},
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
        EXPECT_EXIT(upkeep(), testing::ExitedWithCode(1), c.message);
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
    EXPECT_EXIT(find_node({2, 2, 1, 0}), testing::ExitedWithCode(1),
                "Error: find_node: can't open: " + dir.path + "\\\\KESP_ZN\\.IDX");
}

} // namespace
} // namespace kesp
