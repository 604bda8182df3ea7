// Pages that cannot be written back: the file size limit of the process makes every
// write beyond it fail, as a full disk does.
#include "index_fixture.hpp"

#include <sys/resource.h>

#include <csignal>

using namespace kesp;
using namespace kesp_test;

namespace {

// Limits the size of files this process writes while it lives.
struct FileSizeLimit {
    rlimit saved{};
    void (*saved_handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, saved_handler);
    }
};

// A small cache, so that eviction comes soon.
struct WriteBack : IndexTest {
    SmallCache cache{32};
};

TEST_F(WriteBack, ShortWriteOnCloseIsReportedAndForgotten) {
    IndexFile slot = b_open(path("A.IDX"), 8, 0);
    for (unsigned i = 0; i < 168; ++i) insert_key(slot, ordered_key(i, 8).data(), i, true);
    testing::internal::CaptureStderr();
    IndexError error;
    {
        FileSizeLimit limit(4096);
        EXPECT_EQ(b_close(slot, &error), -1);
    }
    // The engine tells, and shows nothing itself.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(error.code, INDEX_WRITE_FAILED);
    EXPECT_EQ(error.text, "flush_cache: can't update record");
    EXPECT_LE(read_file(path("A.IDX")).size(), 4096u);

    // The pages left behind do not turn up in the next file on the same handle.
    slot = b_open(path("B.IDX"), 8, 0, &error);
    ASSERT_EQ(slot, 0);
    EXPECT_FALSE(error);
    std::uint32_t record = 0;
    EXPECT_EQ(b_find(slot, ordered_key(5, 8).data(), &record, &error), 0);
    EXPECT_FALSE(error) << "a key not found is no failure";
    EXPECT_EQ(insert_key(slot, ordered_key(1, 8).data(), 1, true), 1);
    EXPECT_EQ(b_close(slot, &error), 0);
    EXPECT_FALSE(error);
    std::string report;
    std::vector<IndexEntry> entries;
    EXPECT_TRUE(check_index(path("B.IDX"), &report, &entries)) << report;
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(WriteBack, ShortWriteOnEvictionStopsTheInsertion) {
    IndexFile slot = b_open(path(), 8, 2);
    int result = 1;
    unsigned inserted = 0;
    IndexError error;
    testing::internal::CaptureStderr();
    {
        FileSizeLimit limit(8 * 2048);
        // Random order keeps many pages dirty, so eviction soon writes past the limit.
        for (unsigned i = 0; i < 20000 && result == 1; ++i) {
            result = insert_key(slot, node_key(1 + i % 4, (i * 7919) % 5000, i % 50).data(), i, true, &error);
            if (result == 1) {
                ++inserted;
                ASSERT_FALSE(error);
            }
            ASSERT_EQ(pinned_count(), 0);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(result, -1);
    EXPECT_GT(inserted, 500u);
    EXPECT_EQ(error.code, INDEX_WRITE_FAILED);
    EXPECT_EQ(error.text, "lru: can't update record");
    EXPECT_TRUE(index_damaged(slot));
    EXPECT_EQ(insert_key(slot, node_key(9, 9, 9).data(), 1, true, &error), -1);
    EXPECT_EQ(error.code, INDEX_DAMAGED);
    EXPECT_EQ(error.text, "");
}

} // namespace
