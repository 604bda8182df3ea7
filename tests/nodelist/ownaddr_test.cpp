// The own-address tests against the AkaList.
#include <gtest/gtest.h>

#include "nodelist/ownaddr.hpp"

namespace kesp {
namespace {

// Checks is_own_aka and is_own_node against one table, with the global address list replaced
// meanwhile. 2:280/1.0 is an own node but no own aka, as the list holds that node with point 7.
TEST(OwnAddress, AkaNeedsAllFourNumbersNodeIgnoresThePoint) {
    const AkaList saved = settings.akas;
    settings.akas = {{2, 2401, 0, 0}, {2, 280, 1, 7}};
    struct Case { NetAddress address; bool aka, node; };
    const Case cases[] = {
        {{2, 2401, 0, 0}, true, true},
        {{2, 2401, 0, 3}, false, true},
        {{2, 280, 1, 7}, true, true},
        {{2, 280, 1, 0}, false, true},
        {{3, 2401, 0, 0}, false, false},
        {{2, 2402, 0, 0}, false, false},
        {{2, 280, 2, 7}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address.zone << ":" << c.address.net << "/"
                                        << c.address.node << "." << c.address.point);
        EXPECT_EQ(is_own_aka(c.address), c.aka);
        EXPECT_EQ(is_own_node(c.address), c.node);
    }
    // With an empty list even 0:0/0.0 must not match, so having no address is not the same as
    // having a zero one.
    settings.akas.clear();
    EXPECT_FALSE(is_own_aka({0, 0, 0, 0}));
    EXPECT_FALSE(is_own_node({0, 0, 0, 0}));
    settings.akas = saved;
}

} // namespace
} // namespace kesp
