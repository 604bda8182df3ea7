// Compiling the published nodelists and point segments beside the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "btree/btree.hpp"
#include "host/dirsearch.hpp"
#include "host/bytes.hpp"
#include "nodelist/listcrc.hpp"
#include "nodelist_fixture.hpp"

namespace kesp {
namespace {

// Builds indexes from real lists and compares them with what a second, much simpler reader finds
// in the same bytes. read_nodelist fills an Oracle, upkeep compiles the list through the global
// settings, and find_node is then asked for each address the Oracle holds. Further tests bring in
// editions one after another to see which ones the guard refuses, and compile a point segment with
// and without its boss among the own addresses. The tests skip themselves when the data is not
// there. The index is closed before its files are read or the settings point elsewhere.
struct Expected {
    std::uint8_t flags;
    std::int32_t offset;
};
using Address = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;

struct Oracle {
    std::map<Address, Expected> nodes;  // first occurrence of each address
    // Counts repeated addresses too, so it can be larger than nodes.size(). It is compared with
    // nodes_processed, and the map's size with the entries in the index.
    unsigned entry_lines = 0;
};

// What the list holds, read the plain way: "keyword,number,..." lines up to the line
// with the end-of-file mark, comments left out, the first of equal addresses kept.
Oracle read_nodelist(const std::string& bytes, const NetAddress& main) {
    Oracle oracle;
    // Entries ahead of the first Zone line belong to the zone and net of the main address.
    std::uint16_t zone = main.zone, net = main.net;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Taken before start moves on: it is the offset of the line's first byte, the value
        // find_node leaves in node_line_offset.
        const std::int32_t offset = static_cast<std::int32_t>(start);
        start = end + 1;
        // The mark ends the list wherever it stands in the line, and the rest of that line is not
        // entered.
        if (line.find('\x1a') != std::string::npos) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        std::string keyword = line.substr(0, line.find(','));
        for (char& ch : keyword) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // std::stoul throws when no digits follow the comma, so this reader needs lists in which
        // each entry line has its number. The cast keeps the low 16 bits.
        const std::uint16_t number = static_cast<std::uint16_t>(std::stoul(line.substr(line.find(',') + 1)));
        std::uint16_t node = number;
        if (keyword == "zone") {
            // A Zone line sets the net as well: "Zone,2" is entered as 2:2/0, and nodes right
            // after it belong to net 2.
            zone = net = number;
            node = 0;
        } else if (keyword == "region" || keyword == "host") {
            net = number;
            node = 0;
        }
        const std::uint8_t flags = (keyword == "down" || keyword == "hold") ? NODE_DOWN_HOLD : 0;
        // emplace leaves an existing key alone, and this is how the first of equal addresses is
        // kept.
        oracle.nodes.emplace(Address{zone, net, node}, Expected{flags, offset});
        ++oracle.entry_lines;
    }
    return oracle;
}

class RealData : public NodelistFixture {};

// Why a real-data test did not run, and how to give it its lists.
const char* const NO_REAL_LISTS = "no real nodelists: name a folder of them with make test REALDATA=<folder>";

TEST_F(RealData, EveryAddressOfEachListIsFound) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << NO_REAL_LISTS;
    const char* const lists[] = {"fidonet-nodelist.362", "fidonet-nodelist.003", "fidonet-NODELIST.122",
                                 "tqwnet.233", "retrox.070", "cfido-r65/NODELIST.346"};
    for (const char* list : lists) {
        SCOPED_TRACE(list);
        const std::string bytes = kesp_test::read_file(real + "/" + list);
        if (bytes.empty()) continue;
        const Oracle oracle = read_nodelist(bytes, settings.akas.front());
        ASSERT_GT(oracle.entry_lines, 0u);

        const std::string folder = dir.file(std::string("idx") + std::to_string(oracle.entry_lines));
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        settings.nodelists.clear();
        NodelistSpec spec;
        spec.name = real + "/" + list;
        spec.domain = "realnet";
        settings.nodelists.push_back(spec);
        upkeep();
        EXPECT_EQ(nodes_processed, oracle.entry_lines);
        EXPECT_FALSE(read_guard_note()) << "a sound list taken for junk";
        close_node_index();

        std::string report;
        std::vector<IndexEntry> entries;
        EXPECT_TRUE(check_index(folder + "/KESP_NL.IDX", &report, &entries)) << report;
        EXPECT_EQ(entries.size(), oracle.nodes.size());

        unsigned missing = 0, wrong = 0;
        for (const auto& [address, expected] : oracle.nodes) {
            const auto [zone, net, node] = address;
            const NodeRecord* record = find_node({zone, net, node, 0});
            if (!record) {
                if (++missing < 5) ADD_FAILURE() << "not found: " << zone << ":" << net << "/" << node;
                continue;
            }
            if (record->flags != expected.flags || record->list_index != 0 ||
                node_line_offset != expected.offset) {
                if (++wrong < 5)
                    ADD_FAILURE() << zone << ":" << net << "/" << node << " flags " << int(record->flags)
                                  << " offset " << node_line_offset << " expected " << expected.offset;
            }
        }
        EXPECT_EQ(missing, 0u);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(node_domain({std::get<0>(oracle.nodes.begin()->first), std::get<1>(oracle.nodes.begin()->first),
                               std::get<2>(oracle.nodes.begin()->first), 0}),
                  std::optional<std::string>("realnet"));
        close_node_index();
    }
}

// Each published edition after the one before, as the weeks bring them: a nodediff's
// worth of change passes the guard. The one real succession that shrinks by more than
// half (the Chinese region's segment: 262 nodes on day 205 of 1998, 102 on day 254; the
// edition of day 234 that sorts between them is from 1997, with 217) passes as well,
// because its CRC shows it is the list as issued; the same edition with one byte
// changed is refused, and deleting KESP_NL.IDX, the step the message names, takes it.
TEST_F(RealData, SuccessiveEditionsPassTheGuard) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << NO_REAL_LISTS;
    struct Series {
        std::vector<std::string> editions;
        NetAddress main;
    };
    std::vector<std::string> cfido;
    for (const DirEntry& entry : find_files(real + "/cfido-r65/NODELIST.*"))
        cfido.push_back("cfido-r65/" + entry.name);
    std::sort(cfido.begin(), cfido.end());
    ASSERT_EQ(cfido.size(), 25u);
    // "broken": the edition with one byte of its last line changed, so that its CRC fails.
    const std::vector<Series> series = {
        {{"fidonet-nodelist.362", "fidonet-nodelist.003"}, {2, 280, 100, 0}},
        {{"tqwnet.198", "tqwnet.233"}, {1337, 1, 100, 0}},
        {cfido, {6, 650, 100, 0}},
        {{"cfido-r65/NODELIST.205", "cfido-r65/NODELIST.254"}, {6, 650, 100, 0}},
        {{"cfido-r65/NODELIST.205", "broken cfido-r65/NODELIST.254"}, {6, 650, 100, 0}},
    };
    const std::map<std::string, std::string> refused = {
        {"cfido-r65/NODELIST.205 broken cfido-r65/NODELIST.254", "NODELIST.254: 102 nodes against 262 before"},
    };
    // The one edited edition among them is named in the log, compiled all the same.
    const std::string edited = "NODELIST.093: CRC wrong: 43182 stated, 47808 computed, not the list as issued: "
                               "the guard's rules apply";
    int n = 0;
    for (const Series& s : series) {
        settings.akas = {s.main};
        const std::string folder = dir.file("series" + std::to_string(n++));
        kesp_test::make_dirs(folder);
        settings.index_path = folder;
        for (std::size_t i = 0; i < s.editions.size(); ++i) {
            const std::string pair = i ? s.editions[i - 1] + " " + s.editions[i] : s.editions[i];
            SCOPED_TRACE(pair);
            // Each edition as NODELIST.<day> beside the ones before, a week newer.
            const bool broken = s.editions[i].rfind("broken ", 0) == 0;
            const std::string edition = broken ? s.editions[i].substr(7) : s.editions[i];
            const std::string list = folder + "/NODELIST." + edition.substr(edition.size() - 3);
            std::string bytes = kesp_test::read_file(real + "/" + edition);
            if (broken) bytes[bytes.rfind("\r\n", bytes.size() - 4) - 1] ^= 0x20;
            kesp_test::write_file(list, bytes);
            kesp_test::set_mtime(list, 2000000000 + static_cast<std::int64_t>(i) * 604800);
            settings.nodelists.clear();
            NodelistSpec spec;
            spec.name = folder + "/NODELIST";
            settings.nodelists.push_back(spec);
            testing::internal::CaptureStderr();
            const CompileResult result = upkeep();
            const std::string boxes = testing::internal::GetCapturedStderr();
            close_node_index();
            ASSERT_FALSE(result.error) << result.error.text;
            bool named = false;
            for (const NodelistNotice& notice : result.notices)
                for (const std::string& line : notice.log_lines) named |= line == edited;
            EXPECT_EQ(named, edition == "cfido-r65/NODELIST.093");
            const auto reason = refused.find(pair);
            if (reason == refused.end()) {
                EXPECT_EQ(boxes, "");
                EXPECT_FALSE(read_guard_note());
                continue;
            }
            EXPECT_NE(boxes.find(reason->second + ", kept the old index; delete " + folder +
                                 "\\KESP_NL.IDX to accept the new list"),
                      std::string::npos) << boxes;
            ASSERT_TRUE(read_guard_note());
            EXPECT_EQ(read_guard_note()->reason, reason->second);
            std::filesystem::remove(folder + "/KESP_NL.IDX");
            testing::internal::CaptureStderr();
            upkeep();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_FALSE(read_guard_note());
            EXPECT_NE(find_node({6, 650, 100, 0}), nullptr);
            close_node_index();
        }
    }
}

// What each real list's first line states, against its bytes.
TEST_F(RealData, EachListsCrc) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << NO_REAL_LISTS;
    struct Case { const char* list; CrcState state; std::uint32_t stated; std::uint16_t computed; };
    std::vector<Case> cases = {
        {"fidonet-nodelist.362", CRC_MATCHES, 21696, 21696}, {"fidonet-nodelist.003", CRC_MATCHES, 2616, 2616},
        {"fidonet-NODELIST.122", CRC_MATCHES, 22374, 22374}, {"tqwnet.198", CRC_MATCHES, 7825, 7825},
        {"tqwnet.233", CRC_MATCHES, 18117, 18117},           {"retrox.070", CRC_WRONG, 47145, 587},
        {"cfido-r65/NODELIST.093", CRC_WRONG, 43182, 47808}, {"R48PNT", CRC_NONE, 0, 0},
    };
    for (const DirEntry& entry : find_files(real + "/cfido-r65/NODELIST.*")) {
        if (entry.name == "NODELIST.093") continue;
        const ListHead head = read_list_head(real + "/cfido-r65/" + entry.name);
        EXPECT_EQ(head.crc.state, CRC_MATCHES) << entry.name << " " << crc_text(head.crc);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const ListHead head = read_list_head(real + "/" + c.list);
        ASSERT_TRUE(head.readable);
        EXPECT_EQ(head.crc.state, c.state);
        if (c.state == CRC_NONE) continue;
        EXPECT_EQ(head.crc.stated, c.stated);
        EXPECT_EQ(head.crc.computed, c.computed);
    }
    // As the compiler finds it, reading the list once.
    const Case& wrong = cases[5];
    NodelistSpec spec;
    spec.name = real + "/" + wrong.list;
    settings.akas = {{555, 1, 1, 0}};
    settings.nodelists = {spec};
    const CompileResult result = upkeep();
    ASSERT_EQ(result.notices.size(), 2u);
    EXPECT_EQ(result.notices[0].log_lines,
              std::vector<std::string>{"retrox.070: CRC wrong: 47145 stated, 00587 computed, not the list as issued: "
                                       "the guard's rules apply"});
    EXPECT_EQ(result.notices[0].box, "");
    EXPECT_EQ(list_figures.crc.state, CRC_WRONG);
}

TEST_F(RealData, PointSegmentEntersOnlyPointsOfAnOwnBoss) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty() || kesp_test::read_file(real + "/R48PNT").empty()) GTEST_SKIP() << "no point segment R48PNT among the real lists: name a folder that has one with make test REALDATA=<folder>";
    // A statement without extension would look for numbered editions: name the
    // segment through a link with an extension.
    std::filesystem::create_symlink(real + "/R48PNT", dir.file("R48PNT.PNT"));
    NodelistSpec spec;
    spec.name = dir.file("R48PNT.PNT");
    spec.kind = LIST_POINTLIST;
    settings.nodelists = {spec};

    settings.akas = {{2, 280, 1, 0}, {2, 4800, 42, 0}};
    upkeep();
    EXPECT_EQ(nodes_processed, 1u);
    const NodeRecord* point = find_node({0xFFFF, 0, 1, 0});
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(node_line_offset, static_cast<std::int32_t>(kesp_test::read_file(real + "/R48PNT").find("Pvt,1")));
    close_node_index();

    // The same segment for a system that is not its boss: the next run rebuilds
    // (the own addresses changed with kesp.cfg) and enters nothing.
    settings.akas = {{2, 280, 1, 0}};
    kesp_test::set_mtime(dir.file("KESP.CFG"), 4000000000);
    upkeep();
    EXPECT_EQ(nodes_processed, 0u);
    EXPECT_EQ(find_node({0xFFFF, 0, 1, 0}), nullptr);
}

} // namespace
} // namespace kesp
