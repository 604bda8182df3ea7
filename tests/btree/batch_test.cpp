// Keys inserted in one batch (insert_keys) against the same keys inserted one by one:
// the same answers, the same file, and the same stop at a failure.
#include "index_fixture.hpp"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <random>
#include <vector>

using namespace kesp;
using namespace kesp_test;

namespace {

struct Keys final : KeySource {
    const std::vector<std::string>* keys = nullptr;
    std::size_t given = 0;
    std::vector<int> results;
    bool asked_after_failure = false;
    bool failed = false;

    bool next_key(std::uint8_t* key, std::uint32_t& record) override {
        if (results.size() != given) failed = true;   // a key left untold: the batch stopped
        if (failed) asked_after_failure = true;
        if (given == keys->size()) return false;
        const std::string& k = (*keys)[given];
        std::memcpy(key, k.data(), k.size());
        record = static_cast<std::uint32_t>(given + 1);
        ++given;
        return true;
    }
    void key_taken(int result) override { results.push_back(result); }
};

// Nodelist order with repeats (the same node listed twice), then random keys.
std::vector<std::string> some_keys(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> keys;
    for (unsigned zone = 1; zone <= 3; ++zone)
        for (unsigned net = 100; net < 1600; net += 1 + rng() % 5)
            for (unsigned node = 0, nodes = 1 + rng() % 40; node < nodes; ++node) {
                keys.push_back(node_key(zone, net, node, rng() % 65536));
                if (rng() % 50 == 0) keys.push_back(node_key(zone, net, node, 7));
            }
    for (int i = 0; i < 3000; ++i) keys.push_back(node_key(1 + rng() % 4, rng() % 3000, rng() % 200, rng() % 65536));
    return keys;
}

struct Batch : IndexTest {};

TEST_F(Batch, SameAnswersAndSameFileAsKeyByKey) {
    const std::vector<std::string> node_keys = some_keys(28);
    // Longer keys are compared byte by byte, node keys as numbers.
    std::vector<std::string> long_keys;
    for (const std::string& key : node_keys) long_keys.push_back(key + std::string(12, static_cast<char>(key[6] & 3)));
    struct Format {
        const std::vector<std::string>* keys;
        int key_length, tail_length;
    };
    // A cache of a few pages makes both write back and read again all the time.
    for (const Format format : {Format{&node_keys, 8, 2}, Format{&long_keys, 20, 2}})
    for (int pages : {8, 32, CACHE_PAGES}) {
        for (bool unique : {true, false}) {
            const std::vector<std::string>& keys = *format.keys;
            SCOPED_TRACE(testing::Message() << format.key_length << "-byte keys, " << pages << " pages, unique "
                                            << unique);
            ASSERT_TRUE(set_cache_pages(pages));
            IndexFile slot = b_open(path("ONE.IDX"), format.key_length, format.tail_length);
            std::vector<int> one_by_one;
            for (std::size_t i = 0; i < keys.size(); ++i)
                one_by_one.push_back(insert_key(slot, keys[i].data(), static_cast<std::uint32_t>(i + 1), unique));
            ASSERT_EQ(b_close(slot), 0);
            ASSERT_EQ(std::count(one_by_one.begin(), one_by_one.end(), -1), 0);

            slot = b_open(path("BATCH.IDX"), format.key_length, format.tail_length);
            Keys source;
            source.keys = &keys;
            IndexError error;
            EXPECT_EQ(insert_keys(slot, source, unique, &error), 1);
            EXPECT_FALSE(error);
            EXPECT_EQ(pinned_count(), 0);
            ASSERT_EQ(b_close(slot), 0);
            EXPECT_EQ(source.results, one_by_one);
            EXPECT_EQ(read_file(path("BATCH.IDX")), read_file(path("ONE.IDX")));
            std::string report;
            EXPECT_TRUE(check_index(path("BATCH.IDX"), &report)) << report;
            std::filesystem::remove(path("ONE.IDX"));
            std::filesystem::remove(path("BATCH.IDX"));
            ASSERT_TRUE(set_cache_pages(CACHE_PAGES));
        }
    }
}

// A page that cannot be written back stops the batch at the key key-by-key insertion
// stops at, with the engine's words; the slot then counts as damaged and takes no more.
TEST_F(Batch, AFailedWriteStopsItWhereKeyByKeyStops) {
    SmallCache cache{8};
    const std::vector<std::string> keys = some_keys(91);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 12 * PAGE_SIZE;
    auto run = [&](bool batch) {
        IndexFile slot = b_open(path(batch ? "B.IDX" : "A.IDX"), 8, 2);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::size_t taken = 0;
        IndexError error;
        int result = 0;
        Keys source;
        source.keys = &keys;
        if (batch) {
            result = insert_keys(slot, source, true, &error);
            taken = source.results.size();
            EXPECT_FALSE(source.asked_after_failure);
        } else {
            while (taken < keys.size() &&
                   (result = insert_key(slot, keys[taken].data(), static_cast<std::uint32_t>(taken + 1), true, &error)) >= 0)
                ++taken;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error.text, "lru: can't update record");
        EXPECT_TRUE(index_damaged(slot));
        Keys more;
        more.keys = &keys;
        EXPECT_EQ(insert_keys(slot, more, true, &error), -1);
        EXPECT_EQ(error.code, INDEX_DAMAGED);
        EXPECT_EQ(more.given, 0u);
        b_close(slot);
        return taken;
    };
    const std::size_t one_by_one = run(false);
    EXPECT_GT(one_by_one, 100u);
    EXPECT_LT(one_by_one, keys.size());
    EXPECT_EQ(run(true), one_by_one);
    std::signal(SIGXFSZ, saved_handler);
}

} // namespace
