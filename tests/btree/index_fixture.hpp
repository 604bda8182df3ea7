// Shared pieces of the index engine tests: a scratch folder whose open indexes are
// closed after each test, key builders, and a reader for the pages of a file.
#pragma once

#include "btree/btree.hpp"
#include "btree/btree_int.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kesp_test {

struct IndexTest : ::testing::Test {
    TempDir dir;

    void TearDown() override {
        EXPECT_EQ(kesp::pinned_count(), 0) << "pages left pinned";
        kesp::b_close(0);
        kesp::b_close(1);
    }
    std::string path(const std::string& name = "TEST.IDX") const { return dir.file(name); }
};

// The cache cut down to `pages` entries while it lives, so that a test of moderate
// size makes it evict and write pages back (a member of the fixture: it is made
// before the test opens an index and undone after the fixture has closed them).
struct SmallCache {
    explicit SmallCache(int pages) { EXPECT_TRUE(kesp::set_cache_pages(pages)); }
    ~SmallCache() { EXPECT_TRUE(kesp::set_cache_pages(kesp::CACHE_PAGES)); }
    SmallCache(const SmallCache&) = delete;
    SmallCache& operator=(const SmallCache&) = delete;
};

// An 8-byte node key: zone, net, node (little-endian), then a 2-byte tail.
inline std::string node_key(unsigned zone, unsigned net, unsigned node, unsigned tail = 0) {
    std::string key(8, '\0');
    put_u16(key, 0, static_cast<std::uint16_t>(zone));
    put_u16(key, 2, static_cast<std::uint16_t>(net));
    put_u16(key, 4, static_cast<std::uint16_t>(node));
    put_u16(key, 6, static_cast<std::uint16_t>(tail));
    return key;
}

// A key of `length` bytes that orders as `n` (big-endian in front), filled with `fill`.
inline std::string ordered_key(unsigned n, int length, char fill = 'k') {
    std::string key(static_cast<std::size_t>(length), fill);
    key[0] = static_cast<char>(n >> 24);
    key[1] = static_cast<char>(n >> 16);
    key[2] = static_cast<char>(n >> 8);
    key[3] = static_cast<char>(n);
    return key;
}

inline std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    return kesp::get_u32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}
inline std::uint16_t u16_at(const std::string& bytes, std::size_t offset) {
    return kesp::get_u16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset);
}
// File offset of page p.
inline std::size_t page_at(std::uint32_t p) { return static_cast<std::size_t>(p - 1) * kesp::PAGE_SIZE; }

// Levels of the tree in a file, following left_ptr from the root.
inline int tree_depth(const std::string& bytes) {
    std::uint32_t page = u32_at(bytes, 0);
    int depth = 0;
    while (page != 0 && depth < 64) {
        ++depth;
        if (u16_at(bytes, page_at(page)) == 0) break;
        page = u32_at(bytes, page_at(page) + 16);
    }
    return depth;
}

} // namespace kesp_test
