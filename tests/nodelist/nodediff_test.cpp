// Applying nodediffs: the real weekly pairs, cut and foreign diffs, and the commands'
// rules on small lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crc_lists.hpp"
#include "nodelist/nodediff.hpp"
#include "support/support.hpp"

namespace kesp {
namespace {

// Checks apply_nodediff, which takes an old list and a diff and gives back either the new list
// with its CRC result or a reason for refusal. The first test builds small lists and diffs in
// memory and pins down both the made list and the wording of each refusal. The others read real
// lists and their diffs from the real-data folder, skip themselves when there is none, and then
// apply the diffs whole, to the wrong list, cut short, or with a changed CRC.
const std::string OLD_BODY = ";A\r\nZone,2,Europe\r\nHost,24,Net\r\n,1,One\r\n,2,Two\r\n,3,Three\r\n";
const std::string NEW_BODY = ";A\r\nZone,2,Europe\r\nHost,24,Net\r\n,1,One\r\n,3,Three\r\n,4,Four\r\n";

// The old list has seven lines, its first line and the six of OLD_BODY. A good diff must use up
// all seven: D1 drops the first line, C4 copies up to ",1,One", D1 drops ",2,Two" and C1 copies
// ",3,Three". That is why D8 runs past the end, and why stopping after C4 and D1 leaves one line
// unused.
TEST(NodeDiff, CommandsOnASmallList) {
    const std::string old_list = list_of("02", OLD_BODY);
    const std::string new_list = list_of("09", NEW_BODY);
    const std::string head = first_line(old_list);
    const std::string add_first = "A1\r\n" + first_line(new_list);
    // An empty reason means the diff must apply and give new_list; otherwise it is the start of
    // the expected refusal.
    struct Case { const char* what; std::string old_list; std::string diff; std::string reason; };
    const std::vector<Case> cases = {
        {"the diff", old_list, head + "D1\r\n" + add_first + "C4\r\nD1\r\nC1\r\nA1\r\n,4,Four\r\n", ""},
        {"a Ctrl-Z ends the diff", old_list,
         head + "D1\r\n" + add_first + "C4\r\nD1\r\nC1\r\nA1\r\n,4,Four\r\n\x1a" "C9\r\n", ""},
        {"LF line ends in the commands", old_list, head + "D1\n" + add_first + "C4\nD1\nC1\nA1\n,4,Four\r\n", ""},
        {"the old list's epilogue after its Ctrl-Z is no line", old_list + ";epilogue\r\n",
         head + "D1\r\n" + add_first + "C4\r\nD1\r\nC1\r\nA1\r\n,4,Four\r\n", ""},
        {"for another list", list_of("03", OLD_BODY),
         head + "D1\r\n" + add_first + "C4\r\nD1\r\nC1\r\nA1\r\n,4,Four\r\n", "its first line is not that of the list"},
        {"not a command", old_list, head + "D1\r\n" + add_first + "C4\r\nX1\r\n",
         "line 6 is no A, C or D command"},
        {"a command in lower case", old_list, head + "d1\r\n", "line 2 is no A, C or D command"},
        {"a count missing", old_list, head + "D\r\n", "line 2 is no A, C or D command"},
        {"a blank line", old_list, head + "D1\r\n\r\n", "line 3 is no A, C or D command"},
        {"copies past the end", old_list, head + "D1\r\n" + add_first + "C9\r\n",
         "it copies or skips past the end of the list (line 5)"},
        {"skips past the end", old_list, head + "D8\r\n", "it copies or skips past the end of the list (line 2)"},
        {"adds past the end", old_list, head + "D1\r\nA3\r\n" + first_line(new_list),
         "it ends inside the lines an A command adds (line 3)"},
        {"lines left over", old_list, head + "D1\r\n" + add_first + "C4\r\nD1\r\n",
         "it leaves 1 line of the list unused"},
        {"no CRC in the new first line", old_list, head + "D1\r\nA1\r\n;A A list without a CRC\r\nC6\r\n",
         "the list it makes states no CRC"},
        {"a wrong CRC in the new first line", old_list,
         head + "D1\r\nA1\r\n;A Test list : 12345\r\nC6\r\n", "the list it makes states CRC 12345, its bytes give "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DiffResult result = apply_nodediff(c.old_list, c.diff);
        if (c.reason.empty()) {
            EXPECT_TRUE(result.applied) << result.reason;
            EXPECT_EQ(result.list, new_list);
            EXPECT_EQ(result.crc.state, CRC_MATCHES);
            continue;
        }
        EXPECT_FALSE(result.applied);
        // Only the beginning is compared, since the wrong-CRC case leaves out the computed value
        // that ends its message.
        EXPECT_EQ(result.reason.substr(0, c.reason.size()), c.reason);
    }
}

std::string real_file(const std::string& name) {
    const std::string real = kesp_test::realdata_dir();
    return real.empty() ? std::string() : kesp_test::read_file(real + "/" + name);
}

struct Pair {
    const char* old_list;
    const char* diff;
    const char* new_list;
};
// Each row is self-contained: the diff turns the first list of its row into the last.
const Pair REAL_PAIRS[] = {
    {"fidonet-nodelist.362", "fidonet-nodediff.003", "fidonet-nodelist.003"},
    {"tqwnet.198", "tqwnet.d33", "tqwnet.233"},
};

TEST(NodeDiff, RealPairsGiveTheNextListByteForByte) {
    if (kesp_test::realdata_dir().empty()) GTEST_SKIP() << "no real nodelists";
    for (const Pair& pair : REAL_PAIRS) {
        SCOPED_TRACE(pair.diff);
        const DiffResult result = apply_nodediff(real_file(pair.old_list), real_file(pair.diff));
        ASSERT_TRUE(result.applied) << result.reason;
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole nodelists.
        EXPECT_TRUE(result.list == real_file(pair.new_list));
        EXPECT_EQ(result.crc.state, CRC_MATCHES);
    }
    // Each diff is for its own list only.
    EXPECT_EQ(apply_nodediff(real_file("tqwnet.198"), real_file("fidonet-nodediff.003")).reason,
              "its first line is not that of the list");
    // This list is what the diff already produced, so applying the same diff twice is refused too.
    EXPECT_EQ(apply_nodediff(real_file("fidonet-nodelist.003"), real_file("fidonet-nodediff.003")).reason,
              "its first line is not that of the list");
}

// A diff cut short anywhere either fails or, cut only inside its last line end, makes
// the very list the whole diff makes: never another list.
TEST(NodeDiff, DiffCutAtEveryLength) {
    if (kesp_test::realdata_dir().empty()) GTEST_SKIP() << "no real nodelists";
    const std::string old_list = real_file("tqwnet.198");
    const std::string diff = real_file("tqwnet.d33");
    const std::string whole = real_file("tqwnet.233");
    unsigned applied = 0;
    // Starts with an empty diff and stops one byte short of the whole, so the full diff is not
    // counted in applied.
    for (std::size_t length = 0; length < diff.size(); ++length) {
        const DiffResult result = apply_nodediff(old_list, diff.substr(0, length));
        if (!result.applied) continue;
        ++applied;
        ASSERT_TRUE(result.list == whole) << length;
    }
    EXPECT_EQ(applied, 2u);   // without the final LF, or without the final CR LF

    // The FidoNet diff cut at each of its line ends.
    const std::string big_old = real_file("fidonet-nodelist.362");
    const std::string big_diff = real_file("fidonet-nodediff.003");
    unsigned cuts = 0;
    // Each cut keeps its last line whole, so the refusal cannot come from a half-written command.
    // The final LF is left out because cutting after it gives the complete diff, which applies.
    for (std::size_t at = big_diff.find('\n'); at + 1 < big_diff.size(); at = big_diff.find('\n', at + 1)) {
        ++cuts;
        ASSERT_FALSE(apply_nodediff(big_old, big_diff.substr(0, at + 1)).applied) << at;
    }
    // Shows that the loop really ran; an empty diff would give no cuts and fail here.
    EXPECT_GT(cuts, 900u);
}

// The new first line of the real diff with one digit of its CRC changed.
TEST(NodeDiff, RealDiffWithAWrongCrcInItsNewFirstLine) {
    if (kesp_test::realdata_dir().empty()) GTEST_SKIP() << "no real nodelists";
    std::string diff = real_file("fidonet-nodediff.003");
    const std::size_t crc = diff.find(": 02616");
    // Must stop the test: npos + 6 wraps round to 5, and the next line would then overwrite a byte
    // of the diff's first line.
    ASSERT_NE(crc, std::string::npos);
    // Offset 6 from the colon is the last digit, so 02616 becomes 02617. The computed value stays
    // 02616 because a nodelist's CRC does not cover its first line.
    diff[crc + 6] = '7';
    const DiffResult result = apply_nodediff(real_file("fidonet-nodelist.362"), diff);
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.reason, "the list it makes states CRC 02617, its bytes give 02616");
}

} // namespace
} // namespace kesp
