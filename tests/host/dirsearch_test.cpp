// Directory search: DOS wildcards, attributes, byte order, packed dates.
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "support/env.hpp"
#include "support/support.hpp"
#include "time/ctime.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

class Search : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESP_DRIVE_N", dir.path);
        env.set("KESPTZ", std::nullopt);
        env.set("TZ", std::nullopt);
    }
    TempDir dir;
    kesp_test::ScopedEnv env;
};

TEST_F(Search, AttributesAndWhatNormalFilesLeaveOut) {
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
    std::vector<std::pair<std::string, int>> expected = {
        {".9.msg", kesp::ATTR_HIDDEN | kesp::ATTR_ARCHIVE},
        {"1.msg", kesp::ATTR_ARCHIVE},
        {"10.MSG", kesp::ATTR_ARCHIVE},
        {"2.msg", kesp::ATTR_ARCHIVE},
        {"fifo.msg", 0},
        {"ro.msg", kesp::ATTR_READ_ONLY | kesp::ATTR_ARCHIVE},
        {"sub.msg", kesp::ATTR_DIRECTORY},
    };
    EXPECT_EQ(got, expected);

    std::vector<std::string> names;
    for (const auto& e : kesp::find_files("N:\\NET\\*.MSG")) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "10.MSG", "2.msg", "ro.msg"}));

    // The listing of the open folder: every entry of the search for "*", alike.
    kesp::HostFolder folder;
    ASSERT_TRUE(kesp::folder_open(folder, "N:\\NET"));
    std::vector<std::tuple<std::string, int, int, int>> listed, searched;
    for (const auto& e : kesp::list_folder(folder)) listed.emplace_back(e.name, e.attrib, e.dos_date, e.dos_time);
    for (const auto& e : kesp::find_entries("N:\\NET\\*.*"))
        searched.emplace_back(e.name, e.attrib, e.dos_date, e.dos_time);
    EXPECT_EQ(listed, searched);
    EXPECT_EQ(listed.size(), expected.size() + 1);   // x.txt too
    kesp::DirEntry one;
    ASSERT_TRUE(kesp::stat_entry_in(folder, "ro.msg", one));
    EXPECT_EQ(one.attrib, kesp::ATTR_READ_ONLY | kesp::ATTR_ARCHIVE);
    EXPECT_FALSE(kesp::stat_entry_in(folder, "none.msg", one));

    EXPECT_TRUE(kesp::find_files("N:\\NET\\*.PKT").empty());
    EXPECT_TRUE(kesp::find_files("N:\\NONE\\*.MSG").empty());
    EXPECT_EQ(kesp::find_files("N:\\net\\X.*").size(), 1u);
}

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
    auto found = kesp::find_files("N:*.MSG");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dos_date, (44 << 9) | (7 << 5) | 1);
    EXPECT_EQ(found[0].dos_time, (13 << 11) | (59 << 5) | 29);
}

} // namespace
