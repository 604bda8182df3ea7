// The Via list: one text per aka, with the domain of the list that holds the aka.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg/via.hpp"
#include "nodelist/nodelist_fixture.hpp"

namespace kesp {
namespace {

class ViaTest : public NodelistFixture {};

TEST_F(ViaTest, PointAndNodeFormsWithDomains) {
    settings.akas = {{1, 234, 56, 0}, {1, 234, 56, 1}, {2, 2401, 1, 0}, {2, 2401, 10, 3}, {5, 5, 1, 0}};
    add_list("FIDONET.001", "Zone,1\r\nHost,234\r\n,56\r\n", LIST_NODELIST, std::string("fidonet"), "FIDONET");
    add_list("EUROPE.LST", "Zone,2\r\nHost,2401\r\n,1\r\n", LIST_NODELIST);
    add_list("LONG.LST", "Zone,5\r\n,1\r\n", LIST_NODELIST, std::string(200, 'd'));
    upkeep();
    make_vias();
    const std::string via = "\r\x01Via Kesp+ ";
    const std::vector<std::string> expected = {
        via + "1:234/56@fidonet",
        via + "1:234/56.1@fidonet",
        via + "2:2401/1",
        via + "2:2401/10.3",  // not listed
        (via + "5:5/1@" + std::string(200, 'd')).substr(0, 127),
    };
    EXPECT_EQ(via_list, expected);

    settings.akas.clear();
    make_vias();
    EXPECT_TRUE(via_list.empty());
}

} // namespace
} // namespace kesp
