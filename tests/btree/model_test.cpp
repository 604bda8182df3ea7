// The engine against a std::map / std::multimap model: thousands of insertions in
// random and nodelist-like orders, unique and not, with searches after every batch
// and the checker after close and reopen. Seeds are fixed and printed.
#include "index_fixture.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace kesp;
using namespace kesp_test;

namespace {

// AGAIN_UP, AGAIN_DOWN: every other key of a sorted pool, then the whole pool in
// ascending or descending order, every third key twice in a row, so that the second
// pass meets new keys and, right after them, the same key again or a key that now
// stands as a separator.
enum Order { RANDOM, NODELIST, DESCENDING, AGAIN_UP, AGAIN_DOWN };

struct ModelCase {
    const char* name;
    std::uint32_t seed;
    int key_length;
    int tail_length;
    int inserts;
    bool unique;
    Order order;
    int distinct;      // size of the key pool (repeats when below `inserts`)
    int min_depth;
};

struct Stored {
    std::string key;            // the full key
    std::uint32_t record;
};

struct Model {
    int key_length;
    int cmp_length;
    std::multimap<std::string, Stored> keys;   // by compared bytes, in insertion order

    std::string compared(const std::string& key) const { return key.substr(0, cmp_length); }
};

// The keys to insert, in order. Each key's tail is random, so keys equal in their
// compared bytes differ in the bytes that are carried along.
std::vector<std::string> make_keys(const ModelCase& c, std::mt19937& rng) {
    std::vector<std::string> pool;
    std::set<std::string> seen;
    int cmp = c.key_length - c.tail_length;
    if (c.order == NODELIST) {
        // Zones 1-4, nets of up to 50 nodes, each net's host (node 0) first.
        for (unsigned zone = 1; pool.size() < static_cast<std::size_t>(c.distinct); ++zone) {
            for (unsigned net = 100; net < 5000 && pool.size() < static_cast<std::size_t>(c.distinct); net += 1 + rng() % 7) {
                unsigned nodes = 1 + rng() % 50;
                for (unsigned node = 0; node < nodes; ++node) {
                    std::string key(static_cast<std::size_t>(c.key_length), '\0');
                    put_u16(key, 0, static_cast<std::uint16_t>(zone));
                    put_u16(key, 2, static_cast<std::uint16_t>(net));
                    put_u16(key, 4, static_cast<std::uint16_t>(node));
                    for (int i = 6; i < cmp; ++i) key[i] = static_cast<char>(zone + net + node + i);
                    pool.push_back(key);
                }
            }
        }
        pool.resize(static_cast<std::size_t>(c.distinct));
    } else {
        while (pool.size() < static_cast<std::size_t>(c.distinct)) {
            std::string key(static_cast<std::size_t>(c.key_length), '\0');
            // Narrow leading bytes, so that keys often share prefixes.
            for (int i = 0; i < cmp; ++i)
                key[i] = static_cast<char>(i < 3 ? 'a' + rng() % 4 : rng());
            if (seen.insert(key.substr(0, cmp)).second) pool.push_back(key);
        }
        if (c.order == DESCENDING) std::sort(pool.rbegin(), pool.rend());
        if (c.order == AGAIN_UP || c.order == AGAIN_DOWN) {
            std::sort(pool.begin(), pool.end());
            std::vector<std::string> passes;
            for (std::size_t i = 0; i < pool.size(); i += 2) passes.push_back(pool[i]);
            if (c.order == AGAIN_DOWN) std::reverse(pool.begin(), pool.end());
            for (std::size_t i = 0; i < pool.size(); ++i) passes.insert(passes.end(), i % 3 == 0 ? 2 : 1, pool[i]);
            pool = passes;
        }
    }
    std::vector<std::string> keys;
    for (int i = 0; i < c.inserts; ++i) {
        std::string key = static_cast<std::size_t>(c.inserts) <= pool.size() ? pool[static_cast<std::size_t>(i)]
                                                  : pool[rng() % pool.size()];
        for (int t = cmp; t < c.key_length; ++t) key[t] = static_cast<char>(rng());
        keys.push_back(key);
    }
    return keys;
}

// b_find and curr_key for a key, against the model: found or not, and the key the
// cursor stands on (an equal one, else the first greater one, else none).
void probe(IndexFile slot, const Model& model, const std::string& key) {
    std::string cmp = model.compared(key);
    auto it = model.keys.lower_bound(cmp);
    bool present = it != model.keys.end() && it->first == cmp;
    std::uint32_t record = 0xDEADBEEF;
    int result = b_find(slot, key.data(), &record);
    std::string current(static_cast<std::size_t>(model.key_length), '?');
    curr_key(slot, current.data());
    ASSERT_EQ(result, present ? 1 : 0);
    if (it == model.keys.end()) {
        EXPECT_EQ(record, 0u);
        EXPECT_EQ(current, std::string(current.size(), '?'));
        return;
    }
    // Among equal keys the model cannot tell which the tree holds first; the pair
    // found must be one of them.
    auto [from, to] = model.keys.equal_range(it->first);
    bool match = false;
    for (auto i = from; i != to; ++i) match = match || (i->second.key == current && i->second.record == record);
    EXPECT_TRUE(match) << "record " << record;
}

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

constexpr int MODEL_CACHE_PAGES = 32;

class ModelTest : public IndexTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    SmallCache cache{MODEL_CACHE_PAGES};
};

TEST_P(ModelTest, MatchesTheModel) {
    const ModelCase& c = GetParam();
    SCOPED_TRACE(testing::Message() << c.name << " seed " << c.seed);
    std::mt19937 rng(c.seed);
    std::vector<std::string> keys = make_keys(c, rng);
    Model model{c.key_length, c.key_length - c.tail_length, {}};

    IndexFile slot = b_open(path(), c.key_length, c.tail_length);
    ASSERT_EQ(slot, 0);
    const int batch = 500;
    for (int i = 0; i < c.inserts; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        std::string cmp = model.compared(key);
        bool exists = model.keys.count(cmp) > 0;
        std::uint32_t record = static_cast<std::uint32_t>(i + 1);
        int result = insert_key(slot, key.data(), record, c.unique);
        ASSERT_EQ(result, c.unique && exists ? 0 : 1) << "insert " << i;
        if (result == 1) model.keys.emplace(cmp, Stored{key, record});
        if (result == 1 && c.unique) {
            std::string current(key.size(), '?');
            curr_key(slot, current.data());   // the cursor stays on the inserted key
            ASSERT_EQ(current, key) << "insert " << i;
        }
        if ((i + 1) % batch == 0 || i + 1 == c.inserts) {
            for (int p = 0; p < 60; ++p) {
                probe(slot, model, keys[rng() % (static_cast<std::size_t>(i) + 1)]);
                std::string absent = keys[rng() % keys.size()];
                absent[static_cast<std::size_t>(rng() % model.cmp_length)] ^= static_cast<char>(1 + rng() % 3);
                probe(slot, model, absent);
                if (HasFailure()) return;
            }
        }
        if (i + 1 == c.inserts / 2) {
            // Halfway: the file as closed must pass the checker; then go on.
            ASSERT_EQ(b_close(slot), 0);
            std::string report;
            ASSERT_TRUE(check_index(path(), &report)) << report;
            ASSERT_EQ(b_open(path(), 0, 0), 0);
        }
    }
    ASSERT_EQ(b_close(slot), 0);

    std::string report;
    std::vector<IndexEntry> entries;
    ASSERT_TRUE(check_index(path(), &report, &entries)) << report;
    ASSERT_EQ(entries.size(), model.keys.size());
    // Same keys and records, in key order; equal keys in any order.
    std::vector<std::pair<std::string, std::uint32_t>> got, want;
    for (const IndexEntry& e : entries) got.emplace_back(e.key, e.record);
    for (const auto& [cmp, stored] : model.keys) want.emplace_back(stored.key, stored.record);
    for (std::size_t i = 1; i < got.size(); ++i)
        ASSERT_LE(model.compared(got[i - 1].first), model.compared(got[i].first)) << i;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got, want);

    std::string bytes = read_file(path());
    EXPECT_GE(tree_depth(bytes), c.min_depth);
    EXPECT_GT(u32_at(bytes, 14), static_cast<std::uint32_t>(2 * MODEL_CACHE_PAGES)) << "cache never evicted";

    // Reopened: every key is found, standing on the first of its equal keys as the
    // leaves hold them.
    slot = b_open(path(), 0, 0);
    ASSERT_EQ(slot, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && model.compared(entries[i - 1].key) == model.compared(entries[i].key)) continue;
        std::uint32_t record = 0;
        ASSERT_EQ(b_find(slot, entries[i].key.data(), &record), 1) << i;
        std::string current(entries[i].key.size(), '?');
        curr_key(slot, current.data());
        ASSERT_EQ(record, entries[i].record) << i;
        ASSERT_EQ(current, entries[i].key) << i;
    }
    EXPECT_FALSE(index_damaged(slot));
}

const ModelCase model_cases[] = {
    {"random_unique_node_keys", 1001, 8, 2, 20000, true, RANDOM, 15000, 2},
    {"nodelist_order", 1002, 8, 2, 50000, true, NODELIST, 50000, 3},
    {"random_unique_long_keys", 1003, 40, 8, 12000, true, RANDOM, 12000, 3},
    {"descending_long_keys", 1004, 40, 8, 8000, true, DESCENDING, 8000, 3},
    {"duplicates", 1005, 24, 6, 9000, false, RANDOM, 600, 3},
    {"duplicates_short_compare", 1006, 12, 10, 8000, false, RANDOM, 16, 2},
    {"nodelist_order_long_keys", 1007, 60, 10, 9000, true, NODELIST, 9000, 3},
};

INSTANTIATE_TEST_SUITE_P(Engine, ModelTest, ::testing::ValuesIn(model_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The cache decides only when pages reach the file, never what they hold; and an
// insertion that starts at the leaf the one before it went into puts its key where a
// descent from the root would. The same insertions give the same bytes with a cache
// that evicts all the time, with one that holds the whole tree, and with the index
// closed and opened again before every insertion (so that each one descends from the
// root).
TEST_F(IndexTest, SameFileWhateverTheCacheSize) {
    const ModelCase orders[] = {
        {"nodelist_order", 2001, 8, 2, 30000, true, NODELIST, 30000, 2},
        {"random_with_repeats", 2002, 8, 2, 12000, true, RANDOM, 9000, 2},
        {"repeats_not_unique", 2003, 8, 2, 12000, false, NODELIST, 3000, 2},
        {"separators_again_up", 2004, 8, 2, 16000, false, AGAIN_UP, 9000, 2},
        {"separators_again_down", 2005, 8, 2, 16000, true, AGAIN_DOWN, 9000, 2},
    };
    struct Run {
        int pages;
        bool reopen;
    };
    const Run runs[] = {{6, false}, {32, false}, {CACHE_PAGES, false}, {CACHE_PAGES, true}};
    for (const ModelCase& c : orders) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        const std::vector<std::string> keys = make_keys(c, rng);
        std::string first;
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << run.pages << (run.reopen ? " pages, reopened" : " pages"));
            ASSERT_TRUE(set_cache_pages(run.pages));
            const std::string file = path("SIZE" + std::to_string(run.pages) + (run.reopen ? "R" : "") + ".IDX");
            IndexFile slot = b_open(file, c.key_length, c.tail_length);
            ASSERT_EQ(slot, 0);
            for (std::size_t i = 0; i < keys.size(); ++i) {
                if (run.reopen && i > 0) {
                    ASSERT_EQ(b_close(slot), 0);
                    ASSERT_EQ(b_open(file, c.key_length, c.tail_length), slot);
                }
                ASSERT_GE(insert_key(slot, keys[i].data(), static_cast<std::uint32_t>(i), c.unique), 0);
            }
            ASSERT_EQ(b_close(slot), 0);
            const std::string bytes = read_file(file);
            if (first.empty()) first = bytes;
            else EXPECT_TRUE(bytes == first) << "the file differs from the one made with 6 pages";
        }
        EXPECT_GT(u32_at(first, 14), static_cast<std::uint32_t>(2 * 32)) << "a tree too small to evict";
    }
    EXPECT_TRUE(set_cache_pages(CACHE_PAGES));
}

} // namespace
