// The own aka chosen for an address, and the address lists of the configuration.
#include <gtest/gtest.h>

#include <string>

#include "address_text.hpp"
#include "config/settings.hpp"
#include "msg/akas.hpp"

using kesp::NetAddress;
using kesp_test::address_text;

struct LookupTest : ::testing::Test {
    void SetUp() override {
        kesp::settings = kesp::Settings{};
    }
};

TEST_F(LookupTest, ChooseAkaFromTheAkaList) {
    struct Case {
        NetAddress address;
        std::size_t aka;
    };
    kesp::settings.akas = {{2, 280, 1, 0}, {2, 281, 1, 0}, {2, 280, 7, 1}, {1, 100, 1, 0},
                           {1, 9999, 1, 0}, {1, 200, 1, 0}};
    kesp::settings.pointnets = {{1, 9999}};
    const Case cases[] = {
        {{2, 280, 7, 0}, 2},    // zone, net and node: its point does not matter
        {{2, 280, 5, 0}, 0},    // zone and net: the first such aka
        {{2, 281, 9, 3}, 1},
        {{2, 999, 1, 0}, 0},    // zone only: the first aka of the zone
        {{1, 200, 5, 0}, 5},
        {{1, 9999, 1, 0}, 3},   // the point-net aka is passed over
        {{3, 50, 5, 0}, 0},     // no aka in the zone: the main address
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(address_text(c.address));
        EXPECT_EQ(kesp::choose_aka(c.address), c.aka);
    }
}

TEST_F(LookupTest, ChooseAkaFromTheZoneMatchTable) {
    struct Case {
        NetAddress address;
        std::size_t aka;
    };
    kesp::settings.akas = {{2, 280, 1, 0}, {1, 100, 1, 0}, {3, 50, 1, 0}};
    kesp::settings.zone_match = {{1, 0, 2}, {1, 0, 0}, {1, 300, 1}, {3, 0, 5}, {4, 400, 1}};
    const Case cases[] = {
        {{1, 100, 1, 0}, 2},    // the first entry of the zone
        {{1, 300, 9, 0}, 1},    // zone and net: final
        {{3, 50, 1, 0}, 0},     // index 5 past the end: the main address
        {{4, 401, 1, 0}, 1},    // the net does not match, the zone does
        {{2, 280, 9, 0}, 0},    // zone not in the table: the aka list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(address_text(c.address));
        EXPECT_EQ(kesp::choose_aka(c.address), c.aka);
    }
}

TEST_F(LookupTest, AllowListAndAddressLists) {
    using kesp::ANY;
    kesp::settings.allow = {{2, 280, ANY, 0}, {1, ANY, 0, 0}, {3, 50, 5, 0}, {0, 0, 0, 0},
                            {4, ANY, 0, 0}};
    // A zone-0 entry ends only the allow walk.
    const kesp::AddrPatternList list = {{2, 280, ANY, 0}, {1, ANY, 0, 0}, {3, 50, 5, 7},
                                        {3, 60, 6, ANY}, {0, 0, 0, 0}, {4, ANY, 0, 0}};
    struct Case {
        NetAddress address;
        bool allowed;
        bool listed;
    };
    const Case cases[] = {
        {{2, 280, 9, 4}, true, true},
        {{2, 281, 9, 0}, false, false},
        {{1, 5, 5, 5}, true, true},
        {{3, 50, 5, 0}, true, false},    // allow ignores the point; the list wants 7
        {{3, 50, 5, 7}, true, true},
        {{3, 60, 6, 9}, false, true},
        {{4, 1, 1, 0}, false, true},     // behind the zone-0 entry that ends the allow walk
        {{3, 50, 6, 0}, false, false},   // allow: net equal, node not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(address_text(c.address));
        EXPECT_EQ(kesp::in_allow_list(c.address), c.allowed);
        EXPECT_EQ(kesp::in_address_list(list, c.address), c.listed);
    }
    EXPECT_FALSE(kesp::in_address_list({}, {2, 280, 1, 0}));
}

TEST_F(LookupTest, PointNets) {
    kesp::settings.pointnets = {{2, 9999}, {1, 8888}};
    EXPECT_TRUE(kesp::is_pointnet({2, 9999, 5, 0}));
    EXPECT_TRUE(kesp::is_pointnet({1, 8888, 0, 3}));
    EXPECT_FALSE(kesp::is_pointnet({1, 9999, 5, 0}));
    EXPECT_FALSE(kesp::is_pointnet({2, 280, 1, 0}));
}
