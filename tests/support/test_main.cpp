// The main of every test program: GoogleTest with one listener that puts every module's
// state back before each test starts (the fixtures then set up what they need), so
// that the suites pass in any order, shuffled too.
#include <gtest/gtest.h>

#include "support/reset.hpp"

namespace {

struct ResetBeforeEachTest : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kesp_test::reset_all_state(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
    return RUN_ALL_TESTS();
}
