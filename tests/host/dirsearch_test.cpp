// Directory search: DOS wildcards, attributes, natural order, packed dates.
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "support/env.hpp"
#include "support/support.hpp"
#include "time/ctime.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

namespace {

using kesp_test::TempDir;

TEST(Wildcard, DosRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.msg", "12.msg", true},
        {"*.msg", "12.MSG", true},
        {"*.msg", "A.B.MSG", true},
        {"*.msg", "12.msgx", false},
        {"*.msg", "12msg", false},
        {"*.msg", ".msg", true},
        {"NODELIST.*", "nodelist.107", true},
        {"NODELIST.*", "NODELIST.TXT", true},
        {"NODELIST.*", "NODELIST", true},
        {"NODELIST.*", "NODELIST.A.B", false},  // the name part is "NODELIST.A"
        {"NODELIST.*", "NODELISTS.107", false},
        {"NODELIST.???", "nodelist.107", true},
        {"NODELIST.???", "nodelist.10", false},
        {"NODEL?ST.*", "NODELIST.1", true},
        {"?.msg", "1.msg", true},
        {"?.msg", "12.msg", false},
        {"*", "README", true},
        {"*", "README.TXT", false},
        {"*.*", "README", true},
        {"*.*", "A.B.C", true},
        {"KESP.CFG", "kesp.cfg", true},
        {"KESP.CFG", "kesp.cf", false},
        {"*1*.msg", "210.msg", true},
        {"*1*.msg", "20.msg", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kesp::dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// The order of the bytes decides between equal numbers only when the rest of the names ties too.
// "00.msg" comes before "0.msgx" because both numbers are 0 and ".msg" is the beginning of
// ".msgx"; plain byte order would put "0.msgx" first, as '.' is below '0'.
TEST(NaturalOrder, DigitRunsAsNumbersThenBytes) {
    struct Case {
        const char* a;
        const char* b;   // a comes strictly before b
    } cases[] = {
        {"2.msg", "11.msg"},
        {"9.msg", "10.msg"},
        {"99.msg", "100.msg"},
        {"01.msg", "1.msg"},          // the same number: byte order
        {"1.msg", "02.msg"},          // leading zeros do not make a number larger
        {"007.msg", "7a.msg"},
        {"00.msg", "0.msgx"},
        {"a2b3", "a2b10"},            // every run counts, not only the first
        {"a10b1", "a10b2"},
        {"NODELIST.9", "NODELIST.10"},
        {"NODELIST.099", "NODELIST.100"},
        {"10.MSG", "10.msg"},         // letters in byte order: capitals first
        {"12.msg", "12.msgx"},        // a name before the longer one it begins
        {"1.msg", "1a.msg"},          // '.' before 'a' in bytes
        {"65535.msg", "4294967296.msg"},
        {"18446744073709551616.msg", "18446744073709551617.msg"},  // runs wider than any integer
        {"9.msg", "ro.msg"},          // digits before letters, as in byte order
        {"x", "\xe9"},               // bytes above 127 after ASCII
    };
    // Both directions are asked, since a comparison that answered true each way would pass the
    // first check and still be no order to sort by.
    for (const Case& c : cases) {
        EXPECT_TRUE(kesp::natural_less(c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_FALSE(kesp::natural_less(c.b, c.a)) << c.b << " < " << c.a;
    }
    // A name is not less than itself: standard sorting needs a strict order, and equal elements
    // that claim to be less break it.
    for (const char* name : {"", "1.msg", "a01"}) EXPECT_FALSE(kesp::natural_less(name, name)) << name;
}

// Each test gets its own folder, reached as drive N, so a DOS path such as N:\NET\RO.MSG leads to
// Net/ro.msg below it.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESP_DRIVE_N", dir.path);
        // Packed dates are local time, so a zone inherited from the shell would change them; tests
        // that need a zone set KESPTZ themselves.
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
    }
    TempDir dir;
    kesp_test::ScopedEnv env;
};

TEST_F(Search, AttributesAndWhatNormalFilesLeaveOut) {
    // A folder whose name matches the pattern, so that only its kind can keep it out of the normal
    // files.
    kesp_test::make_dirs(dir.file("Net/sub.msg"));
    kesp_test::write_file(dir.file("Net/2.msg"), "b");
    kesp_test::write_file(dir.file("Net/10.MSG"), "a");
    kesp_test::write_file(dir.file("Net/1.msg"), "c");
    kesp_test::write_file(dir.file("Net/.9.msg"), "h");
    kesp_test::write_file(dir.file("Net/ro.msg"), "r");
    kesp_test::write_file(dir.file("Net/x.txt"), "t");
    ASSERT_EQ(::mkfifo(dir.file("Net/fifo.msg").c_str(), 0644), 0);
    ASSERT_TRUE(kesp::set_read_only("N:\\NET\\RO.MSG", true));

    auto all = kesp::find_entries("N:\\NET\\*.MSG");
    std::vector<std::pair<std::string, int>> got;
    for (const auto& e : all) got.emplace_back(e.name, e.attrib);
    // Order matters here: '.' sorts before the digits, 2 before 10 as numbers, then the letters.
    // The FIFO has no attribute at all, not even the archive bit that the regular files carry.
    std::vector<std::pair<std::string, int>> expected = {
        {".9.msg", kesp::DOS_ATTR_HIDDEN | kesp::DOS_ATTR_ARCHIVE},
        {"1.msg", kesp::DOS_ATTR_ARCHIVE},
        {"2.msg", kesp::DOS_ATTR_ARCHIVE},
        {"10.MSG", kesp::DOS_ATTR_ARCHIVE},
        {"fifo.msg", 0},
        {"ro.msg", kesp::DOS_ATTR_READ_ONLY | kesp::DOS_ATTR_ARCHIVE},
        {"sub.msg", kesp::DOS_ATTR_DIRECTORY},
    };
    EXPECT_EQ(got, expected);

    // Of the seven entries the hidden file, the FIFO and the folder drop out; a read-only file is
    // still a normal file.
    std::vector<std::string> names;
    for (const auto& e : kesp::find_files("N:\\NET\\*.MSG")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.msg", "10.MSG", "ro.msg"}));

    // The listing of the open folder: every entry of the search for "*", alike.
    kesp::HostFolder folder;
    ASSERT_TRUE(kesp::folder_open(folder, "N:\\NET"));
    // Vectors compare place by place, so both ways of listing must agree on order, dates and times
    // as well as on names.
    std::vector<std::tuple<std::string, int, int, int>> listed, searched;
    for (const auto& e : kesp::list_folder(folder)) listed.emplace_back(e.name, e.attrib, e.dos_date, e.dos_time);
    for (const auto& e : kesp::find_entries("N:\\NET\\*.*"))
        searched.emplace_back(e.name, e.attrib, e.dos_date, e.dos_time);
    EXPECT_EQ(listed, searched);
    // Seven matches and x.txt make eight, which leaves no place for "." and "..".
    EXPECT_EQ(listed.size(), expected.size() + 1);   // x.txt too
    kesp::DirEntry one;
    ASSERT_TRUE(kesp::stat_entry_in(folder, "ro.msg", one));
    EXPECT_EQ(one.attrib, kesp::DOS_ATTR_READ_ONLY | kesp::DOS_ATTR_ARCHIVE);
    EXPECT_FALSE(kesp::stat_entry_in(folder, "none.msg", one));

    // A pattern without matches and a folder that does not exist both give an empty list.
    EXPECT_TRUE(kesp::find_files("N:\\NET\\*.PKT").empty());
    EXPECT_TRUE(kesp::find_files("N:\\NONE\\*.MSG").empty());
    EXPECT_EQ(kesp::find_files("N:\\net\\X.*").size(), 1u);
}

// A link is described as itself and is no normal file, unless the search follows
// links (nodelists linked from elsewhere): then a link to a regular file is that file.
TEST_F(Search, LinksAreNotNormalFilesUnlessFollowed) {
    TempDir outside;
    kesp_test::write_file(outside.file("list"), "x");
    // The target is made read-only so that the attributes show which was described, the link or
    // the file behind it.
    ASSERT_EQ(::chmod(outside.file("list").c_str(), 0444), 0);
    kesp_test::make_dirs(dir.file("L"));
    kesp_test::write_file(dir.file("L/plain.1"), "p");
    // A second hard link is no symbolic link: both names stay regular files, each with a link
    // count of 2.
    ASSERT_EQ(::link(dir.file("L/plain.1").c_str(), dir.file("L/second.1").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("list").c_str(), dir.file("L/link.1").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("none").c_str(), dir.file("L/dangling.1").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path.c_str(), dir.file("L/folder.1").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", dir.file("L/device.1").c_str()), 0);

    // Only the fields that can be written down beforehand; the dates depend on when the test runs.
    struct Seen {
        std::string name;
        kesp::EntryKind kind;
        int attrib;
        std::uint32_t links;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [](const std::vector<kesp::DirEntry>& entries) {
        std::vector<Seen> out;
        for (const auto& e : entries) out.push_back({e.name, e.kind, e.attrib, e.hard_links});
        return out;
    };
    using kesp::ENTRY_SYMLINK;
    // Unfollowed links show attribute 0 and a count of 1 whatever they point to, even the
    // read-only file and the folder.
    EXPECT_EQ(seen(kesp::find_entries("N:\\L\\*.1")),
              (std::vector<Seen>{{"dangling.1", ENTRY_SYMLINK, 0, 1},
                                 {"device.1", ENTRY_SYMLINK, 0, 1},
                                 {"folder.1", ENTRY_SYMLINK, 0, 1},
                                 {"link.1", ENTRY_SYMLINK, 0, 1},
                                 {"plain.1", kesp::ENTRY_REGULAR, kesp::DOS_ATTR_ARCHIVE, 2},
                                 {"second.1", kesp::ENTRY_REGULAR, kesp::DOS_ATTR_ARCHIVE, 2}}));
    std::vector<std::string> names;
    for (const auto& e : kesp::find_files("N:\\L\\*.1")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"plain.1", "second.1"}));
    // Following keeps the link's own name but takes kind, attributes and link count from its
    // target, hence the read-only bit on link.1. Links to nothing, to a folder or to a device are
    // still left out.
    EXPECT_EQ(seen(kesp::find_files("N:\\L\\*.1", kesp::FOLLOW_LINKS)),
              (std::vector<Seen>{{"link.1", kesp::ENTRY_REGULAR, kesp::DOS_ATTR_ARCHIVE | kesp::DOS_ATTR_READ_ONLY, 1},
                                 {"plain.1", kesp::ENTRY_REGULAR, kesp::DOS_ATTR_ARCHIVE, 2},
                                 {"second.1", kesp::ENTRY_REGULAR, kesp::DOS_ATTR_ARCHIVE, 2}}));
}

// Each time is set on the file, packed into DOS fields by the search and turned back by
// entry_time(). DOS dates begin in 1980, so the earliest time is January 2: midnight UTC on
// January 1 would still be 1979 in the zones west of Greenwich.
TEST_F(Search, PackedDateAndTimeRoundTripUnderSeveralZones) {
    kesp_test::write_file(dir.file("NODELIST.107"), "x");
    const kesp::Seconds times[] = {
        315619200,     // 1980-01-02 00:00:00
        674832601,     // 1991-05-21 13:30:01: odd seconds are halved
        1719835199,    // 2024-07-01 11:59:59 (summer in the north)
        1733011200,    // 2024-12-01 00:00:00 (summer in the south)
        2147483647,    // the last second of a signed 32-bit count
        2208988800,    // 2040-01-01 00:00:00
        4102444798,    // 2099-12-31 23:59:58
    };
    // In these zone strings the offset is what must be added to local time to reach UTC, so EST5
    // lies west and IST-5:30 east.
    for (const char* zone : {"", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                             "IST-5:30", "PST8PDT"}) {
        if (*zone)
            env.set("KESPTZ", zone);
        else
            env.set("KESPTZ", std::nullopt);
        env.set("KESP_CLOCK", "1719835199");  // the rules are worked out for 2024
        for (kesp::Seconds t : times) {
            kesp_test::set_mtime(dir.file("NODELIST.107"), t);
            auto found = kesp::find_files("N:\\nodelist.*");
            ASSERT_EQ(found.size(), 1u);
            kesp::Seconds back = kesp::entry_time(found[0]);
            // The packed time counts in steps of two seconds, so an odd second comes back one
            // lower, 674832601 as 674832600, and never higher.
            EXPECT_LE(back, t) << zone << " " << t;
            EXPECT_GE(back, t - 1) << zone << " " << t;
        }
    }
}

TEST_F(Search, PackedFieldsAreLocalTime) {
    env.set("KESPTZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    env.set("KESP_CLOCK", "1719835199");
    kesp_test::write_file(dir.file("A.MSG"), "x");
    kesp_test::set_mtime(dir.file("A.MSG"), 1719835199);  // 2024-07-01 11:59:59 UTC = 13:59:59 CEST
    // A drive letter with no backslash after it finds the file in the drive's own folder.
    auto found = kesp::find_files("N:*.MSG");
    ASSERT_EQ(found.size(), 1u);
    // The date holds the years since 1980 above four bits of month and five of day: 2024 gives 44,
    // so the value is 22528 + 224 + 1 = 22753.
    EXPECT_EQ(found[0].dos_date, (44 << 9) | (7 << 5) | 1);
    // Hour, minute and half the seconds: 59 / 2 gives 29, so the value is 26624 + 1888 + 29 =
    // 28541. An hour of 11 here would mean that UTC was packed.
    EXPECT_EQ(found[0].dos_time, (13 << 11) | (59 << 5) | 29);
}

} // namespace
