// Packed lists, nodediffs and packed nodediffs in a list folder, made into editions
// before the editions are resolved; and the old ones removed under nodelist_keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "host/paths.hpp"
#include "crc_lists.hpp"
#include "nodelist/arrivals.hpp"
#include "nodelist/listcrc.hpp"
#include "nodelist_fixture.hpp"
#include "zip_maker.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

// File times in seconds, one day apart. The newest edition is picked by file time, so the tests
// set the times themselves and do not depend on when the files are written.
constexpr std::int64_t OLD = 1500000000;
constexpr std::int64_t NEW = OLD + 86400;

// Three weekly lists, 102, 109 and 116, and the diffs between them.
const std::string BODY_102 = ";A\r\nZone,2,Europe\r\nHost,2401,Net\r\n,10,Own\r\n,2,Two\r\n,3,Three\r\n";
// Each list drops one node line of the one before and adds one at its end: here ,2,Two goes and
// ,4,Four comes, and in 116 ,3,Three goes and ,5,Five comes. A diff between two of them thus needs
// all three commands.
const std::string BODY_109 = ";A\r\nZone,2,Europe\r\nHost,2401,Net\r\n,10,Own\r\n,3,Three\r\n,4,Four\r\n";
const std::string BODY_116 = ";A\r\nZone,2,Europe\r\nHost,2401,Net\r\n,10,Own\r\n,4,Four\r\n,5,Five\r\n";
const std::string LIST_102 = list_of("02", BODY_102);
const std::string LIST_109 = list_of("09", BODY_109);
const std::string LIST_116 = list_of("16", BODY_116);
// The first line repeats that of the old list and so ties the diff to it. Then D1 and A1 replace
// this line, C4 copies the lines ;A to ,10,Own, D1 drops ,2,Two, C1 copies ,3,Three and A1 adds
// ,4,Four. The counts of D and C add up to the seven lines of the old list.
const std::string DIFF_109 = first_line(LIST_102) + "D1\r\nA1\r\n" + first_line(LIST_109) +
                             "C4\r\nD1\r\nC1\r\nA1\r\n,4,Four\r\n";
// The same steps one week on: D1 drops ,3,Three, C1 copies ,4,Four and A1 adds ,5,Five. Its first
// line is that of list 109, so it cannot be applied to 102 directly.
const std::string DIFF_116 = first_line(LIST_109) + "D1\r\nA1\r\n" + first_line(LIST_116) +
                             "C4\r\nD1\r\nC1\r\nA1\r\n,5,Five\r\n";

using kesp_test::Member;
using kesp_test::state_size;
using kesp_test::write_zip;

class Arrivals : public NodelistFixture {
protected:
    // The own address 2:2401/10 is the line ,10,Own, which all three lists keep. The name in spec_
    // has no extension, as the day number differs from edition to edition.
    void SetUp() override {
        NodelistFixture::SetUp();
        settings.akas = {{2, 2401, 10, 0}};
        spec_.name = dir.file("NODELIST");
    }
    // The time is set after the writing, which would otherwise replace it with the current time.
    void put(const std::string& name, const std::string& bytes, std::int64_t time) {
        kesp_test::write_file(dir.file(name), bytes);
        kesp_test::set_mtime(dir.file(name), time);
    }
    // The log lines of the notices as "<mark> <text>", the boxes as "box <text>".
    std::vector<std::string> told(const std::vector<NodelistNotice>& notices) {
        // The box comes before the log lines of the same notice, and an empty box adds nothing. A
        // refusal therefore gives two lines, "box text" and "! text", while a success gives only
        // lines with the mark ':'.
        std::vector<std::string> lines;
        for (const NodelistNotice& notice : notices) {
            if (!notice.box.empty()) lines.push_back("box " + notice.box);
            for (const std::string& line : notice.log_lines) lines.push_back(std::string(1, notice.mark) + " " + line);
        }
        return lines;
    }
    // The names in the folder other than the fixture's configuration.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path))
            if (entry.path().filename() != "KESP.CFG") found.push_back(entry.path().filename().string());
        // The directory iterator returns names in no fixed order, so they are sorted before the
        // tests compare them with a list.
        std::sort(found.begin(), found.end());
        return found;
    }
    // The edition kesp would compile now.
    std::string resolved() {
        // Works on a copy, so that a name resolved here does not stay in spec_ and change what the
        // next call of take_arrivals starts from.
        NodelistSpec spec = spec_;
        EXPECT_FALSE(resolve_list_file(spec));
        return base_name(spec.list_file());
    }
    NodelistSpec spec_;
};

// A chain of two diffs applied in one run. Both diffs have the same time, so that cannot tell
// which one comes first.
TEST_F(Arrivals, DiffsMakeTheNextListsAsAChain) {
    put("NODELIST.102", LIST_102, OLD);
    put("NODEDIFF.109", DIFF_109, NEW);
    put("NODEDIFF.116", DIFF_116, NEW);
    EXPECT_EQ(told(take_arrivals(spec_)),
              std::vector<std::string>{": Made NODELIST.116 from NODELIST.102, NODEDIFF.109 and NODEDIFF.116"});
    // Only the last of the chain is written: it is the newest edition by its time.
    EXPECT_EQ(names(), (std::vector<std::string>{"NODEDIFF.109", "NODEDIFF.116", "NODELIST.102", "NODELIST.116"}));
    EXPECT_EQ(kesp_test::read_file(dir.file("NODELIST.116")), LIST_116);
    EXPECT_EQ(resolved(), "NODELIST.116");
    // The next run finds nothing new.
    EXPECT_TRUE(take_arrivals(spec_).empty());
}

TEST_F(Arrivals, DiffsThatDoNotApplyAreToldOfAndLeftAlone) {
    std::string cut = DIFF_109.substr(0, DIFF_109.size() - 9);
    struct Case { const char* what; std::string diff; std::string told; };
    // The second case stores DIFF_116 under the name NODEDIFF.109, so the refusal has to come from
    // the first line inside and not from the file name. The third replaces the first line by one
    // that states CRC 11111 and copies the other six lines unchanged, so the commands fit and only
    // the CRC is wrong.
    const std::vector<Case> cases = {
        {"cut short", cut, "NODEDIFF.109 not applied to NODELIST.102: it ends inside the lines an A command adds "
                           "(line 8)"},
        {"for another list", DIFF_116, "NODEDIFF.109 not applied: it is for the list of 9 May 2014, day 109, not "
                                       "NODELIST.102"},
        {"a wrong CRC in its new first line",
         first_line(LIST_102) + "D1\r\nA1\r\n;A Test Nodelist : 11111\r\nC6\r\n",
         "NODEDIFF.109 not applied to NODELIST.102: the list it makes states CRC 11111, its bytes give "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("NODELIST.102", LIST_102, OLD);
        put("NODEDIFF.109", c.diff, NEW);
        const std::vector<std::string> lines = told(take_arrivals(spec_));
        ASSERT_EQ(lines.size(), 2u);
        // Only the start is compared, because the message of the CRC case goes on with the CRC
        // worked out from the bytes. The 4 is the length of "box ".
        EXPECT_EQ(lines[0].substr(0, 4 + c.told.size()), "box " + c.told);
        EXPECT_EQ(lines[1], "! " + lines[0].substr(4));
        // A refused diff stays in the folder, and no half-made list is left beside it.
        EXPECT_EQ(names(), (std::vector<std::string>{"NODEDIFF.109", "NODELIST.102"}));
        EXPECT_EQ(resolved(), "NODELIST.102");
        // Told again on the next run, while the diff is there.
        EXPECT_EQ(told(take_arrivals(spec_)).size(), 2u);
        fs::remove(dir.file("NODEDIFF.109"));
    }
    // A diff for a list older than the newest is not needed, and not told of.
    put("NODELIST.109", LIST_109, OLD + 10);
    // The diff is newer by its file time, but it applies to list 102 while 109 is already there.
    // take_arrivals stays silent about it; the reason can be read only from the fate that
    // survey_arrivals gives.
    put("NODEDIFF.109", DIFF_109, NEW);
    EXPECT_TRUE(take_arrivals(spec_).empty());
    EXPECT_EQ(survey_arrivals(spec_).front().fate,
              "a nodediff for an older list than NODELIST.109 (2 May 2014, day 102): not needed");
}

// One run does both steps: it unpacks the diff and then applies it. The archive name holds just
// the last two digits of the day, so the full number 109 comes from the member. That is matched
// without regard to case and written in capitals, and README.TXT is passed over.
TEST_F(Arrivals, PackedListsAndDiffsAreUnpacked) {
    put("NODELIST.102", LIST_102, OLD);
    write_zip(dir.file("NODEDIFF.Z09"), {{"README.TXT", "other\r\n"}, {"nodediff.109", DIFF_109}});
    kesp_test::set_mtime(dir.file("NODEDIFF.Z09"), NEW);
    EXPECT_EQ(told(take_arrivals(spec_)),
              (std::vector<std::string>{": Unpacked NODEDIFF.109 from NODEDIFF.Z09",
                                        ": Made NODELIST.109 from NODELIST.102 and NODEDIFF.109"}));
    EXPECT_EQ(kesp_test::read_file(dir.file("NODEDIFF.109")), DIFF_109);
    EXPECT_EQ(kesp_test::read_file(dir.file("NODELIST.109")), LIST_109);

    // A packed full list a week later.
    kesp_test::set_mtime(dir.file("NODELIST.109"), NEW);
    // Both files of the first run are put back to NEW, so that the archive of a week later is
    // newer than they are, whatever times that run gave them.
    kesp_test::set_mtime(dir.file("NODEDIFF.109"), NEW);
    write_zip(dir.file("NODELIST.Z16"), {{"NODELIST.116", LIST_116}});
    kesp_test::set_mtime(dir.file("NODELIST.Z16"), NEW + 7 * 86400);
    // A single line is expected, so the files of the first week, still in the folder, must not be
    // handled a second time.
    EXPECT_EQ(told(take_arrivals(spec_)), std::vector<std::string>{": Unpacked NODELIST.116 from NODELIST.Z16"});
    EXPECT_EQ(kesp_test::read_file(dir.file("NODELIST.116")), LIST_116);
    EXPECT_EQ(resolved(), "NODELIST.116");
    for (const std::string& name : names()) EXPECT_EQ(name.find("kesp-"), std::string::npos) << name;
}

// Archives are read, never obeyed: only the one member whose name fits, only a plain
// file, never outside the folder, never past the size limit.
TEST_F(Arrivals, ArchivesThatAreRefused) {
    // One byte over the limit, for the archive that states its size truthfully. The next string is
    // 1 MiB over, for the one that states only 1000 bytes, where the excess can show only while
    // unpacking.
    const std::string big(static_cast<std::size_t>(PACKED_LIMIT) + 1, '\0');
    const std::string bigger(static_cast<std::size_t>(PACKED_LIMIT) + (1 << 20), '\0');
    // A stated value of 0 leaves the size in the archive as it was written; any other value
    // replaces it. told is the start of the message, not all of it.
    struct Case { const char* what; std::vector<Member> members; std::uint32_t stated; std::string told; };
    // The extension Z09 asks for a member NODELIST.?09, which is why NODELIST.108 in the first
    // case does not fit. The stated limit of 67,108,864 bytes is 64 MiB.
    const std::vector<Case> cases = {
        {"no member of that name", {{"NODELIST.TXT", LIST_109}, {"NODELIST.108", LIST_109}}, 0,
         "NODELIST.Z09 not unpacked: it holds no NODELIST.?09"},
        {"a symbolic link", {{"NODELIST.109", "/etc/passwd", Member::SYMLINK}}, 0,
         "NODELIST.Z09 not unpacked: NODELIST.109: a symbolic link"},
        {"a path out of the folder", {{"../NODELIST.109", LIST_109}}, 0,
         "NODELIST.Z09 not unpacked: ../NODELIST.109: its name is a path"},
        {"a path into a folder", {{"sub/NODELIST.109", LIST_109}}, 0,
         "NODELIST.Z09 not unpacked: sub/NODELIST.109: its name is a path"},
        {"a bomb by its stated size", {{"NODELIST.109", big}}, 0,
         "NODELIST.Z09 not unpacked: NODELIST.109: says it unpacks to 67,108,865 bytes, more than 67,108,864"},
        {"a bomb that states a small size", {{"NODELIST.109", bigger}}, 1000,
         "NODELIST.Z09 not unpacked: NODELIST.109: unpacks to more than 67,108,864 bytes"},
        {"not an archive", {}, 0, "NODELIST.Z09 not unpacked: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("NODELIST.102", LIST_102, OLD);
        // The case without members stands for a file that is no archive at all. Its expected
        // message stops after the colon, so the wording of the reason is left open.
        if (c.members.empty()) kesp_test::write_file(dir.file("NODELIST.Z09"), "PK junk");
        else write_zip(dir.file("NODELIST.Z09"), c.members);
        if (c.stated) state_size(dir.file("NODELIST.Z09"), c.stated);
        // Set last, since writing the file and changing the size in it both alter its time.
        kesp_test::set_mtime(dir.file("NODELIST.Z09"), NEW);
        const std::vector<std::string> lines = told(take_arrivals(spec_));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 4 + c.told.size()), "box " + c.told);
        // The archive itself stays and nothing is added. A folder made for the member
        // sub/NODELIST.109 would show up here as well.
        EXPECT_EQ(names(), (std::vector<std::string>{"NODELIST.102", "NODELIST.Z09"}));
        // names() sees only the list folder, so the place that ../NODELIST.109 points to is looked
        // at separately.
        EXPECT_FALSE(fs::exists(dir.path + "/../NODELIST.109"));
        EXPECT_EQ(resolved(), "NODELIST.102");
        fs::remove(dir.file("NODELIST.Z09"));
    }
}

// The contents are not real archives, so the packer has to be told from the letter in the
// extension, A for ARC and J for ARJ. Such a file gives a log line but no box.
TEST_F(Arrivals, PackersThatAreNotHandledAreNamed) {
    put("NODELIST.102", LIST_102, OLD);
    put("NODELIST.A09", "ARC bytes", NEW);
    put("NODEDIFF.J09", "ARJ bytes", NEW);
    EXPECT_EQ(told(take_arrivals(spec_)),
              (std::vector<std::string>{"! NODELIST.A09: ARC archive not handled, unpack NODELIST.?09 from it by hand",
                                        "! NODEDIFF.J09: ARJ archive not handled, unpack NODEDIFF.?09 from it by hand"}));
}

TEST_F(Arrivals, RealDiffsInTheirFolder) {
    const std::string real = kesp_test::realdata_dir();
    if (real.empty()) GTEST_SKIP() << "no real nodelists";
    struct Pair { const char* old_list; const char* old_name; const char* diff; const char* diff_name; const char* made; };
    // The first pair crosses the end of a year: the list made has number 003 and follows 362, so
    // taking the highest number as the newest would be wrong.
    const Pair pairs[] = {
        {"fidonet-nodelist.362", "NODELIST.362", "fidonet-nodediff.003", "NODEDIFF.003", "fidonet-nodelist.003"},
        {"tqwnet.198", "NODELIST.198", "tqwnet.d33", "NODEDIFF.233", "tqwnet.233"},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.diff);
        // Clears what the pair before left, as its lists would count as editions too. names()
        // leaves out KESP.CFG, so the configuration survives.
        for (const std::string& name : names()) fs::remove(dir.file(name));
        put(pair.old_name, kesp_test::read_file(real + "/" + pair.old_list), OLD);
        put(pair.diff_name, kesp_test::read_file(real + "/" + pair.diff), NEW);
        // Skips the nine characters of "NODEDIFF." to get the day number, so NODEDIFF.003 gives
        // NODELIST.003.
        const std::string made = std::string("NODELIST.") + (pair.diff_name + 9);
        EXPECT_EQ(told(take_arrivals(spec_)), std::vector<std::string>{": Made " + made + " from " + pair.old_name +
                                                                        " and " + pair.diff_name});
        // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two whole
        // nodelists.
        EXPECT_TRUE(kesp_test::read_file(dir.file(made)) == kesp_test::read_file(real + "/" + pair.made));
        EXPECT_EQ(resolved(), made);
    }
}

TEST_F(Arrivals, KeepRemovesTheOldButNeverTheListInUse) {
    put("NODELIST.095", LIST_102, OLD - 3 * 86400);
    put("NODELIST.102", LIST_102, OLD);
    put("NODEDIFF.102", DIFF_109, OLD);
    put("NODEDIFF.109", DIFF_109, NEW);
    put("NODELIST.Z02", "packed", OLD);
    ASSERT_EQ(told(take_arrivals(spec_)).size(), 1u);
    // Puts the edition in use into spec_, from which tidy_list_folder can tell which list it must
    // not remove.
    resolve_list_file(spec_);
    // With a keep of 1 the newest list and the newest diff stay, each kind counted for itself.
    // NODELIST.109, just made, is the list that stays, so 102 and 095 go, the newer first.
    // NODELIST.Z02 is the only packed file and stays too.
    EXPECT_EQ(told(tidy_list_folder(spec_, 1)),
              (std::vector<std::string>{": Removed NODELIST.102 (nodelist_keep 1)",
                                        ": Removed NODELIST.095 (nodelist_keep 1)",
                                        ": Removed NODEDIFF.102 (nodelist_keep 1)"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"NODEDIFF.109", "NODELIST.109", "NODELIST.Z02"}));

    // A compilation that stands refused reads an older edition: that one stays.
    put("NODELIST.116", LIST_116, static_cast<std::int64_t>(std::time(nullptr)) + 86400);
    // List 116, dated a day ahead of now, is the newest beyond doubt, so a keep of 1 alone would
    // remove 109. Only its being the resolved name saves it.
    spec_.resolved_name = dir.file("NODELIST.109");
    EXPECT_TRUE(tidy_list_folder(spec_, 1).empty());
    EXPECT_TRUE(fs::exists(dir.file("NODELIST.109")));
}

} // namespace
} // namespace kesp
