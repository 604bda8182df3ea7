// The guard of a compilation: a new list is held against the index in use, and an
// implausible one is refused with the old index kept as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "msg/names.hpp"
#include "nodelist/guard.hpp"
#include "nodelist/listcrc.hpp"
#include "nodelist/listline.hpp"
#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

TEST(LineShape, EntriesCommentsBlanksAndTheRest) {
    struct Case { const char* piece; LineShape shape; };
    const Case cases[] = {
        {",1,Node,Town,Sysop,-Unpublished-,300,XA\n", SHAPE_ENTRY},
        {"Zone,2,Europe\n", SHAPE_ENTRY},
        {"REGION,24,Germany", SHAPE_ENTRY},
        {"hOsT,2401,Net\n", SHAPE_ENTRY},
        {"Hub,100,x\n", SHAPE_ENTRY},
        {"Pvt,5,x\n", SHAPE_ENTRY},
        {"Hold,5,x\n", SHAPE_ENTRY},
        {"Down,5,x\n", SHAPE_ENTRY},
        {"Boss,2:240/5000\n", SHAPE_ENTRY},
        {"Point,1,x\n", SHAPE_ENTRY},
        {";S a comment\n", SHAPE_COMMENT},
        {"\n", SHAPE_BLANK},
        {" \t\r\n", SHAPE_BLANK},
        {"", SHAPE_BLANK},
        {",x,no number\n", SHAPE_OTHER},
        {"Node,1,unknown keyword\n", SHAPE_OTHER},
        {"Zone2,1,keyword run on\n", SHAPE_OTHER},
        {"Zone,\n", SHAPE_OTHER},
        {"no comma at all\n", SHAPE_OTHER},
        {" ,1,leading blank\n", SHAPE_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(line_shape(c.piece), c.shape) << c.piece;
}

// Zone 2, net 2401 with the own node 10 and `plain` further nodes (1, 2, ... skipping
// 10): plain + 3 nodes. `junk` lines that are no nodelist lines are added at the end.
std::string test_list(int plain, bool with_own = true, int junk = 0) {
    std::string text = ";A Test list\r\nZone,2,Europe\r\nHost,2401,Net\r\n";
    if (with_own) text += ",10,Own_Node\r\n";
    for (int node = 1, written = 0; written < plain; ++node) {
        if (node == 10) continue;
        text += "," + std::to_string(node) + ",Node_" + std::to_string(node) + ",Town,Sysop\r\n";
        ++written;
    }
    for (int i = 0; i < junk; ++i) text += "garbage in the list\r\n";
    return text;
}

// The list with a first line that states the CRC of the rest (plus `off_by`).
std::string with_crc(const std::string& list, int off_by = 0) {
    const std::string rest = list.substr(list.find('\n') + 1);
    const unsigned crc = crc16_update(0, reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    char first[80];
    std::snprintf(first, sizeof first, ";A Test list for Friday, May 2, 2014 -- Day number 122 : %05u\r\n",
                  (crc + static_cast<unsigned>(off_by)) & 0xFFFFu);
    return first + rest;
}

std::string cr_only(std::string text) {
    std::string out;
    for (char ch : text)
        if (ch != '\n') out.push_back(ch);
    return out;
}

std::string random_bytes(std::size_t size) {
    std::string bytes;
    std::uint32_t seed = 4711;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<char>(seed >> 23));
    }
    return bytes;
}

const char* const SET[] = {"KESP_NL.IDX", "KESP_ZN.IDX", "KESP_NL.AGE"};

class GuardTest : public NodelistFixture {
protected:
    std::vector<std::string> set_in(const std::string& folder) {
        std::vector<std::string> files;
        for (const char* name : SET) files.push_back(kesp_test::read_file(folder + "/" + name));
        return files;
    }
    // The three files a compilation of `list` alone writes, as NODELIST.002.
    std::vector<std::string> fresh_set(const std::string& list) {
        const std::string folder = dir.file("fresh" + std::to_string(fresh_count_++));
        kesp_test::make_dirs(folder);
        kesp_test::write_file(folder + "/NODELIST.002", list);
        const Settings saved = settings;
        settings.index_path = folder;
        settings.nodelists.front().name = folder + "/NODELIST";
        testing::internal::CaptureStderr();   // a junk list's box
        upkeep();
        testing::internal::GetCapturedStderr();
        close_node_index();
        settings = saved;
        return set_in(folder);
    }
    static bool leftovers(const std::string& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".NEW") return true;
        return false;
    }
    int fresh_count_ = 0;
};

TEST_F(GuardTest, ImplausibleListsAreRefusedAndTheOldIndexKept) {
    struct Case {
        const char* what;
        std::string list;
        const char* reason;        // nullptr: accepted
        const char* alone_note;    // the note when compiled without an old index
    };
    // The old list: 20 plain nodes, 23 nodes in all; 24 lines.
    const std::vector<Case> cases = {
        {"the next edition, one node more", test_list(21), nullptr, nullptr},
        {"half the nodes is still enough", test_list(9), nullptr, nullptr},
        {"fewer than half", test_list(8), "NODELIST.002: 11 nodes against 23 before", nullptr},
        // A list whose CRC matches is as its network issued it: its shrinking is real.
        {"fewer than half, its CRC matching", with_crc(test_list(8)), nullptr, nullptr},
        {"fewer than half, its CRC wrong", with_crc(test_list(8), 1), "NODELIST.002: 11 nodes against 23 before",
         nullptr},
        {"the own node gone", test_list(20, false), "NODELIST.002: own node 2:2401/10 no longer listed",
         nullptr},
        {"the own node gone, its CRC matching", with_crc(test_list(20, false)),
         "NODELIST.002: own node 2:2401/10 no longer listed", nullptr},
        {"a quarter of the lines junk", test_list(20, true, 8), nullptr, nullptr},
        {"more than a quarter junk", test_list(20, true, 9),
         "NODELIST.002: 9 of 33 lines are not nodelist lines",
         "suspect\nNODELIST.002: 9 of 33 lines are not nodelist lines\n"},
        {"CR-only line ends", cr_only(test_list(400)), "NODELIST.002: 32 of 39 lines are not nodelist lines",
         "suspect\nNODELIST.002: 32 of 39 lines are not nodelist lines\n"},
        {"random bytes", random_bytes(100000), "NODELIST.002: no nodelist entry in 1 line",
         "suspect\nNODELIST.002: no nodelist entry in 1 line\n"},
    };
    settings.akas = {{2, 2401, 10, 0}};
    add_list("NODELIST.001", test_list(20), LIST_NODELIST, std::nullopt, "NODELIST");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("case" + std::to_string(n++));
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        settings.nodelists.front().name = folder + "/NODELIST";
        kesp_test::write_file(folder + "/NODELIST.001", test_list(20));
        kesp_test::set_mtime(folder + "/NODELIST.001", 1500000000);
        upkeep();
        close_node_index();
        const std::vector<std::string> old_set = set_in(folder);
        const std::vector<std::string> new_set = fresh_set(c.list);

        kesp_test::write_file(folder + "/NODELIST.002", c.list);
        kesp_test::set_mtime(folder + "/NODELIST.002", 1500086400);
        testing::internal::CaptureStderr();
        upkeep();
        const std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(leftovers(folder));
        if (!c.reason) {
            EXPECT_EQ(boxes, "");
            EXPECT_EQ(set_in(folder), new_set);
            EXPECT_FALSE(read_guard_note());
            EXPECT_NE(find_node({2, 2401, 10, 0}), nullptr);
            close_node_index();
            continue;
        }
        EXPECT_EQ(boxes, "Error: " + std::string(c.reason) + ", kept the old index; delete " + folder +
                             "\\KESP_NL.IDX to accept the new list\n");
        EXPECT_EQ(set_in(folder), old_set);
        EXPECT_EQ(kesp_test::read_file(folder + "/KESP_NL.CHK"), "refused\n" + std::string(c.reason) + "\n");
        // The pass goes on with the old index: the own node and the old nodes are there,
        // and a sysop's name read through it comes from the edition it was made from,
        // not from the bytes of the refused one at the same offset.
        EXPECT_NE(find_node({2, 2401, 10, 0}), nullptr);
        const NodeRecord* old_node = find_node({2, 2401, 20, 0});
        ASSERT_NE(old_node, nullptr);
        EXPECT_EQ(node_sysop_name(*old_node), std::optional<std::string>("Sysop"));
        close_node_index();

        // Every later run tries again, and refuses again, until the list is mended.
        resolve_all();
        EXPECT_TRUE(needs_rebuild());

        // The one step that accepts the list: without an old index it is compiled.
        fs::remove(folder + "/KESP_NL.IDX");
        testing::internal::CaptureStderr();
        upkeep();
        const std::string alone = testing::internal::GetCapturedStderr();
        close_node_index();
        EXPECT_EQ(set_in(folder), new_set);
        EXPECT_FALSE(leftovers(folder));
        if (c.alone_note) {
            EXPECT_EQ(kesp_test::read_file(folder + "/KESP_NL.CHK"), c.alone_note);
            EXPECT_NE(alone.find("; compiled all the same, there is no old index to keep"), std::string::npos)
                << alone;
            // An index made from such a list is no standard for the next one.
            kesp_test::write_file(folder + "/NODELIST.003", test_list(2));
            kesp_test::set_mtime(folder + "/NODELIST.003", 1500172800);
            upkeep();
            close_node_index();
            EXPECT_FALSE(fs::exists(folder + "/KESP_NL.CHK"));
            EXPECT_NE(find_node({2, 2401, 2, 0}), nullptr);
            close_node_index();
        } else {
            EXPECT_EQ(alone, "");
            EXPECT_FALSE(fs::exists(folder + "/KESP_NL.CHK"));
        }
    }
}

// A list of a fixed name replaced in place by a broken one: the old index stays, but
// the file its offsets point into is not the one it was made from any more, so no
// sysop's name is read back from it; an edition kept beside a refused one is read.
TEST_F(GuardTest, NamesReadThroughAKeptIndexComeFromItsOwnList) {
    settings.akas = {{2, 2401, 10, 0}};
    std::string list = "Zone,2,Europe\r\nHost,2401,Net\r\n,10,Own_Node,Town,Own_Sysop,1-555,9600,CM\r\n";
    for (int node = 1; node <= 9; ++node)
        list += "," + std::to_string(node) + ",Node,Town,Sysop_" + std::to_string(node) + ",1-555,9600,CM,XA\r\n";
    add_list("NODELIST.TXT", list, LIST_NODELIST);
    upkeep();
    const NodeRecord* node = find_node({2, 2401, 9, 0});
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node_sysop_name(*node), std::optional<std::string>("Sysop 9"));
    close_node_index();

    kesp_test::write_file(dir.file("NODELIST.TXT"), cr_only(list));
    kesp_test::set_mtime(dir.file("NODELIST.TXT"), static_cast<std::int64_t>(std::time(nullptr)) + 60);
    testing::internal::CaptureStderr();
    upkeep();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read_guard_note());
    node = find_node({2, 2401, 9, 0});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node_sysop_name(*node), std::nullopt);
    close_node_index();

    // Mended: compiled again, and the names are read once more.
    kesp_test::write_file(dir.file("NODELIST.TXT"), list);
    kesp_test::set_mtime(dir.file("NODELIST.TXT"), static_cast<std::int64_t>(std::time(nullptr)) + 120);
    upkeep();
    EXPECT_FALSE(read_guard_note());
    node = find_node({2, 2401, 9, 0});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node_sysop_name(*node), std::optional<std::string>("Sysop 9"));
}

// The note of a refusal is written whatever stands at its name (a leftover, a link
// another account put there), and never through it.
TEST_F(GuardTest, RefusalNotedWhateverStandsAtTheNotesName) {
    settings.akas = {{2, 2401, 10, 0}};
    add_list("NODELIST.TXT", test_list(20), LIST_NODELIST);
    upkeep();
    close_node_index();
    kesp_test::TempDir outside;
    const std::string decoy = outside.file("decoy");
    kesp_test::write_file(decoy, "outside\n");
    const std::string note = dir.file("KESP_NL.CHK");
    const char* const kinds[] = {"leftover", "dangling link", "link outside", "hard link"};
    // Each edition newer than the index the one before left.
    std::int64_t time = static_cast<std::int64_t>(std::time(nullptr));
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        fs::remove(note);
        const std::string what = kind;
        if (what == "leftover") kesp_test::write_file(note, "refused\nan older list\n");
        if (what == "dangling link") fs::create_symlink(outside.file("made"), note);
        if (what == "link outside") fs::create_symlink(decoy, note);
        if (what == "hard link") fs::create_hard_link(decoy, note);
        kesp_test::write_file(dir.file("NODELIST.TXT"), test_list(3));
        kesp_test::set_mtime(dir.file("NODELIST.TXT"), time += 86400);
        testing::internal::CaptureStderr();
        upkeep();
        testing::internal::GetCapturedStderr();
        close_node_index();
        EXPECT_EQ(kesp_test::read_file(note), "refused\nNODELIST.TXT: 6 nodes against 23 before\n");
        EXPECT_FALSE(fs::is_symlink(note));
        EXPECT_EQ(kesp_test::read_file(decoy), "outside\n");
        EXPECT_FALSE(fs::exists(outside.file("made")));
    }
}

TEST_F(GuardTest, ConfigurationChangesAreNoRefusals) {
    settings.akas = {{2, 2401, 10, 0}};
    add_list("NODELIST.TXT", test_list(2), LIST_NODELIST);
    add_list("POINTS.TXT", "Boss,2:2401/10\r\n,1,P\r\n,2,P\r\n,3,P\r\n,4,P\r\n,5,P\r\n", LIST_POINTLIST);
    std::string other = "Zone,5,Other\r\nHost,50,Net\r\n";
    for (int node = 1; node <= 60; ++node) other += "," + std::to_string(node) + ",Node\r\n";
    add_list("OTHERNET.TXT", other, LIST_NODELIST);
    upkeep();
    close_node_index();

    // All own points leave (or the boss is no longer an own address): points are no nodes.
    kesp_test::write_file(dir.file("POINTS.TXT"), "Boss,2:2401/10\r\n");
    kesp_test::set_mtime(dir.file("POINTS.TXT"), 2000000000);
    upkeep();
    EXPECT_FALSE(read_guard_note());
    EXPECT_EQ(find_node({0xFFFF, 0, 1, 0}), nullptr);
    close_node_index();

    // The other network's statement taken out of kesp.cfg: 5 nodes where there were 67.
    settings.nodelists.pop_back();
    upkeep();
    EXPECT_FALSE(read_guard_note());
    EXPECT_EQ(find_node({5, 50, 1, 0}), nullptr);
    EXPECT_NE(find_node({2, 2401, 10, 0}), nullptr);
    close_node_index();

    // The same number of statements again, but the list shrunk to a third: refused.
    kesp_test::write_file(dir.file("NODELIST.TXT"), "Zone,2,Europe\r\n,10,Own_Node\r\n");
    kesp_test::set_mtime(dir.file("NODELIST.TXT"), 2000000000);
    testing::internal::CaptureStderr();
    upkeep();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(read_guard_note());
    EXPECT_EQ(read_guard_note()->reason, "NODELIST.TXT: 2 nodes against 5 before");

    // The sound list back in its place: the index is up to date with it, nothing stands
    // refused any more.
    kesp_test::write_file(dir.file("NODELIST.TXT"), test_list(2));
    kesp_test::set_mtime(dir.file("NODELIST.TXT"), 1000000000);
    kesp_test::set_mtime(dir.file("POINTS.TXT"), 1000000000);
    resolve_all();
    ASSERT_FALSE(needs_rebuild());
    compile_nodelist();
    EXPECT_FALSE(read_guard_note());
}

TEST(GuardFigures, CountsAndAges) {
    EXPECT_EQ(grouped(0), "0");
    EXPECT_EQ(grouped(999), "999");
    EXPECT_EQ(grouped(1203), "1,203");
    EXPECT_EQ(grouped(33699), "33,699");
    EXPECT_EQ(grouped(1234567), "1,234,567");
    EXPECT_EQ(age_text(0), "0 days 0 hours");
    EXPECT_EQ(age_text(86400 + 3600), "1 day 1 hour");
    EXPECT_EQ(age_text(8 * 86400 + 5 * 3600 + 3599), "8 days 5 hours");
    EXPECT_EQ(age_text(-5), "0 days 0 hours");
}

} // namespace
} // namespace kesp
