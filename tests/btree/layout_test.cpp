// The index file as bytes, and the edge cases of opening, finding and inserting.
#include "index_fixture.hpp"

#include "host/paths.hpp"

#include <algorithm>

using namespace kesp;
using namespace kesp_test;

namespace {

using Layout = IndexTest;

std::string find_key(IndexFile slot, const std::string& key, int* result, std::uint32_t* record) {
    *record = 0xDEADBEEF;
    *result = b_find(slot, key.data(), record);
    std::string current(key.size(), '?');
    curr_key(slot, current.data());
    return current;
}

TEST_F(Layout, NewFileHoldsHeaderAndOneLeafAfterOneInsert) {
    IndexFile slot = b_open(path(), 8, 2);
    ASSERT_EQ(slot, 0);
    std::uint32_t record = 77;
    std::string key = node_key(2, 292, 854, 0x0103);
    EXPECT_EQ(b_find(slot, key.data(), &record), 0);
    EXPECT_EQ(record, 0u);
    EXPECT_EQ(insert_key(slot, key.data(), 12345, true), 1);
    ASSERT_EQ(b_close(slot), 0);

    std::string bytes = read_file(path());
    ASSERT_EQ(bytes.size(), 4096u);
    std::string want(4096, '\0');
    put_u32(want, 0, 2);        // root
    put_u16(want, 4, 8);        // key_length
    put_u16(want, 6, 2);        // tail_length
    put_u16(want, 8, 168);      // max_keys
    put_u32(want, 14, 3);       // next_page
    put_u32(want, 20, 2);       // first_leaf
    put_u32(want, 24, 2);       // last_leaf
    put_u16(want, 2048 + 14, 1);
    want.replace(2048 + 20, 8, key);
    put_u32(want, 2048 + 28, 12345);
    EXPECT_EQ(bytes, want);
    std::string report;
    EXPECT_TRUE(check_index(path(), &report)) << report;
}

TEST_F(Layout, MissingFileBecomesEmptyIndexWithGivenLengths) {
    IndexFile slot = b_open(path(), 0, 0);
    ASSERT_EQ(slot, 0);
    std::uint32_t record = 5;
    EXPECT_EQ(b_find(slot, node_key(1, 1, 1).data(), &record), 0);
    EXPECT_EQ(record, 0u);
    EXPECT_FALSE(index_damaged(slot));
    ASSERT_EQ(b_close(slot), 0);
    std::string bytes = read_file(path());
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(u32_at(bytes, 0), 0u);
    EXPECT_EQ(u16_at(bytes, 8), 2027 / 4);
    EXPECT_EQ(u32_at(bytes, 14), 2u);
    std::string report;
    EXPECT_TRUE(check_index(path(), &report)) << report;
    // Reopened, the header decides: lengths given now are ignored.
    slot = b_open(path(), 8, 2);
    EXPECT_EQ(insert_key(slot, "", 9, true), 1);
    EXPECT_EQ(insert_key(slot, "", 10, true), 0);
    EXPECT_EQ(b_find(slot, "", &record), 1);
    EXPECT_EQ(record, 9u);
}

// A node as the tests expect it: keys given as numbers for ordered_key(n, 8), each
// carrying the record 1000 + n.
struct NodeLayout {
    std::uint32_t page;
    int internal;
    std::uint32_t parent, prev, next;
    unsigned first_key, last_key;       // leaf keys first..last (none when first > last)
    std::uint32_t left_ptr;
    std::vector<std::pair<unsigned, std::uint32_t>> extra;   // further (key, pointer) entries
};

struct LayoutCase {
    const char* name;
    std::vector<unsigned> inserts;
    std::uint32_t root, first_leaf, last_leaf, next_page;
    std::vector<NodeLayout> nodes;
};

std::vector<unsigned> run(unsigned from, unsigned to) {   // from..to, either direction
    std::vector<unsigned> keys;
    for (unsigned n = from;; n = from < to ? n + 1 : n - 1) {
        keys.push_back(n);
        if (n == to) break;
    }
    return keys;
}

std::vector<unsigned> runs(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string expected_file(const LayoutCase& c) {
    std::string want(page_at(c.next_page), '\0');
    put_u32(want, 0, c.root);
    put_u16(want, 4, 8);
    put_u16(want, 8, 168);
    put_u32(want, 14, c.next_page);
    put_u32(want, 20, c.first_leaf);
    put_u32(want, 24, c.last_leaf);
    for (const NodeLayout& n : c.nodes) {
        std::size_t at = page_at(n.page);
        std::vector<std::pair<unsigned, std::uint32_t>> entries;
        for (unsigned k = n.first_key; k <= n.last_key; ++k)
            entries.emplace_back(k, n.internal ? 0 : 1000 + k);
        entries.insert(entries.end(), n.extra.begin(), n.extra.end());
        std::sort(entries.begin(), entries.end());
        put_u16(want, at, static_cast<std::uint16_t>(n.internal));
        put_u32(want, at + 2, n.parent);
        put_u32(want, at + 6, n.prev);
        put_u32(want, at + 10, n.next);
        put_u16(want, at + 14, static_cast<std::uint16_t>(entries.size()));
        put_u32(want, at + 16, n.left_ptr);
        at += 20;
        for (const auto& [key, pointer] : entries) {
            want.replace(at, 8, ordered_key(key, 8));
            put_u32(want, at + 8, pointer);
            at += 12;
        }
    }
    return want;
}

const unsigned B = 1000;   // base of the descending case

const LayoutCase layout_cases[] = {
    // The 168th ascending key splits the root leaf, page 2, into leaves of 84 and 83
    // keys (the right one on page 3) under a new root on page 4.
    {"split", run(0, 167), 4, 2, 3, 5,
     {{2, 0, 4, 0, 3, 0, 83, 0, {}},
      {3, 0, 4, 2, 0, 85, 167, 1084, {}},
      {4, 1, 0, 0, 0, 1, 0, 2, {{84, 3}}}}},
    // Page 3 reaches 168 keys; its left neighbour has room: both end with 126, S (84)
    // and R's first 41 keys passing to L, R's key 126 going up.
    {"evening_into_left", run(0, 252), 4, 2, 3, 5,
     {{2, 0, 4, 0, 3, 0, 125, 0, {}},
      {3, 0, 4, 2, 0, 127, 252, 1126, {}},
      {4, 1, 0, 0, 0, 1, 0, 2, {{126, 3}}}}},
    // Descending: page 2 reaches 168 keys and its right neighbour takes 43 entries:
    // L's last 42, then S (B+84) with R's old left_ptr; L's key B+41 goes up.
    {"evening_into_right", runs(run(B + 167, B), run(B - 1, B - 84)), 4, 2, 3, 5,
     {{2, 0, 4, 0, 3, B - 84, B + 40, 0, {}},
      {3, 0, 4, 2, 0, B + 42, B + 167, 1000 + B + 41, {}},
      {4, 1, 0, 0, 0, 1, 0, 2, {{B + 41, 3}}}}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public IndexTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, FileIsByteForByteWhatTheAlgorithmsMake) {
    const LayoutCase& c = GetParam();
    IndexFile slot = b_open(path(), 8, 0);
    ASSERT_EQ(slot, 0);
    for (unsigned n : c.inserts) ASSERT_EQ(insert_key(slot, ordered_key(n, 8).data(), 1000 + n, true), 1) << n;
    ASSERT_EQ(b_close(slot), 0);
    std::string want = expected_file(c);
    std::string got = read_file(path());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(got[i])),
                  static_cast<int>(static_cast<unsigned char>(want[i])))
            << "first difference at page " << i / 2048 + 1 << " offset " << i % 2048;

    std::string report;
    std::vector<IndexEntry> entries;
    ASSERT_TRUE(check_index(path(), &report, &entries)) << report;
    ASSERT_EQ(entries.size(), c.inserts.size());
    for (const IndexEntry& e : entries) {
        unsigned n = 0;
        for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(e.key[i]);
        EXPECT_EQ(e.record, 1000 + n);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, LayoutTest, ::testing::ValuesIn(layout_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Searches in the two-leaf tree: found in a leaf, found in the root (the key's
// record is left_ptr of page 3), between keys on either side of the separator, and
// past the last key.
TEST_F(Layout, FindStandsOnTheKeyOrTheFirstGreaterOne) {
    IndexFile slot = b_open(path(), 8, 0);
    for (unsigned i = 0; i < 168; ++i) insert_key(slot, ordered_key(2 * i, 8).data(), 1000 + i, true);
    struct Case {
        std::string key;
        int result;
        std::uint32_t record;
        std::string current;
    } cases[] = {
        {ordered_key(20, 8), 1, 1010, ordered_key(20, 8)},
        {ordered_key(0, 8), 1, 1000, ordered_key(0, 8)},
        {ordered_key(168, 8), 1, 1084, ordered_key(168, 8)},     // the root's key
        {ordered_key(21, 8), 0, 1011, ordered_key(22, 8)},
        {ordered_key(167, 8), 0, 1084, ordered_key(168, 8)},     // beyond page 2's last key
        {ordered_key(169, 8), 0, 1085, ordered_key(170, 8)},
        {ordered_key(334, 8), 1, 1167, ordered_key(334, 8)},
        {std::string(8, '\0'), 0, 1000, ordered_key(0, 8)},
    };
    for (const Case& c : cases) {
        int result = -1;
        std::uint32_t record = 0;
        std::string current = find_key(slot, c.key, &result, &record);
        EXPECT_EQ(result, c.result) << u32_at(c.key, 0);
        EXPECT_EQ(record, c.record) << u32_at(c.key, 0);
        EXPECT_EQ(current, c.current) << u32_at(c.key, 0);
    }
    // Past the last key: no record and no cursor, so curr_key leaves its buffer alone.
    int result = -1;
    std::uint32_t record = 0;
    EXPECT_EQ(find_key(slot, ordered_key(335, 8), &result, &record), std::string(8, '?'));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(record, 0u);
}

TEST_F(Layout, UniqueRefusalIgnoresTheTailAndLeavesTheFileAlone) {
    IndexFile slot = b_open(path(), 8, 2);
    for (unsigned node = 1; node <= 300; ++node)
        ASSERT_EQ(insert_key(slot, node_key(2, 292, node, 0x0101).data(), node, true), 1);
    ASSERT_EQ(b_close(slot), 0);
    std::string before = read_file(path());
    slot = b_open(path(), 8, 2);
    EXPECT_EQ(insert_key(slot, node_key(2, 292, 17, 0x0202).data(), 999, true), 0);
    std::uint32_t record = 0;
    EXPECT_EQ(b_find(slot, node_key(2, 292, 17, 0x0303).data(), &record), 1);
    EXPECT_EQ(record, 17u);
    std::string current(8, '\0');
    curr_key(slot, current.data());
    EXPECT_EQ(current, node_key(2, 292, 17, 0x0101));
    ASSERT_EQ(b_close(slot), 0);
    EXPECT_EQ(read_file(path()), before);
}

TEST_F(Layout, SlotsAndTheirLimits) {
    IndexFile a = b_open(path("A.IDX"), 8, 2);
    IndexFile b = b_open(path("B.IDX"), 8, 2);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(b_open(path("C.IDX"), 8, 2), -1);
    EXPECT_FALSE(path_exists(path("C.IDX")));
    // The two files share the cache but not their pages.
    for (unsigned i = 0; i < 2000; ++i) {
        ASSERT_EQ(insert_key(a, node_key(1, i, 1).data(), i, true), 1);
        ASSERT_EQ(insert_key(b, node_key(1, i, 1).data(), 50000 + i, true), 1);
    }
    std::uint32_t record = 0;
    EXPECT_EQ(b_find(a, node_key(1, 700, 1).data(), &record), 1);
    EXPECT_EQ(record, 700u);
    EXPECT_EQ(b_find(b, node_key(1, 700, 1).data(), &record), 1);
    EXPECT_EQ(record, 50700u);

    record = 42;
    std::string key = node_key(1, 1, 1);
    std::string untouched(8, '?');
    for (IndexFile bad : {-1, 2, 7}) {
        EXPECT_EQ(b_close(bad), -1);
        EXPECT_EQ(b_find(bad, key.data(), &record), 0);
        EXPECT_EQ(insert_key(bad, key.data(), 1, true), -1);
        curr_key(bad, untouched.data());
    }
    EXPECT_EQ(record, 42u);
    EXPECT_EQ(untouched, std::string(8, '?'));
    EXPECT_EQ(b_close(a), 0);
    EXPECT_EQ(b_close(a), -1);
    EXPECT_EQ(b_find(a, key.data(), &record), 0);
    EXPECT_EQ(insert_key(a, key.data(), 1, true), -1);
    EXPECT_EQ(b_open(path("C.IDX"), 8, 2), 0);
    EXPECT_EQ(b_close(b), 0);
    for (const char* name : {"A.IDX", "B.IDX"}) {
        std::string report;
        EXPECT_TRUE(check_index(path(name), &report)) << name << "\n" << report;
    }
}

TEST_F(Layout, FileThatCannotBeCreated) {
    std::string where = path("NOWHERE") + "/TEST.IDX";
    testing::internal::CaptureStderr();
    IndexError opened, built;
    EXPECT_EQ(b_open(where, 8, 2, &opened), -1);
    EXPECT_EQ(b_build(where, 8, 2, &built), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (const IndexError* error : {&opened, &built}) {
        EXPECT_EQ(error->code, INDEX_CANT_CREATE);
        EXPECT_EQ(error->text, "can't create index: " + where + " (" + host_path(where) + ": No such file or directory)");
    }
    // Lengths that leave no room for three keys a node are refused.
    EXPECT_EQ(b_open(path(), MAX_KEY_LENGTH + 1, 0, &opened), -1);
    EXPECT_EQ(opened.code, INDEX_BAD_LENGTHS);
    EXPECT_EQ(b_open(path(), 8, 9), -1);
    EXPECT_EQ(b_open(path(), MAX_KEY_LENGTH, 0, &opened), 0);
    EXPECT_FALSE(opened);
}

} // namespace
