// The same random netmail through a *.msg folder node and a JAM node: the same
// decisions, the same log lines and the same message contents. Each JAM message is
// stored first; the folder node gets the stored messages kesp reads the JAM messages
// as, so both passes start from the same mail. Afterwards every message, every new
// message and every bad-mail copy of the folder is the JAM node's, read the same way
// (the serials of new MSGIDs and the header's zone and point words aside: JAM keeps
// zones and points in its address subfields; and the subject of a file attach, which
// a folder keeps as the file's name and JAM apart from its file subfields, so that a
// stripped attach shows its own subject again in JAM).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>

#include "msg/jam_base.hpp"
#include "msg/jam_message.hpp"
#include "support/jam_world.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

// Serials masked, the zone and point words (bytes 176-183) zeroed, and with
// `no_subject` the subject (bytes 72-143).
std::string comparable(std::string bytes, bool no_subject = false) {
    static const std::regex serial("(\x01(MSGID|REPLY): [^ \r]+ )[0-9a-f]{8}");
    if (bytes.size() >= 184) bytes.replace(176, 8, 8, '\0');
    if (no_subject && bytes.size() >= 144) bytes.replace(72, 72, 72, '\0');
    // A name field's bytes after its NUL are no part of it (a folder keeps what an
    // earlier, longer name left there).
    for (const auto& [at, size] : {std::pair{0, 36}, std::pair{36, 36}, std::pair{72, 72}, std::pair{144, 20}}) {
        if (bytes.size() < static_cast<std::size_t>(at + size)) break;
        const std::size_t nul = bytes.find('\0', static_cast<std::size_t>(at));
        if (nul < static_cast<std::size_t>(at + size)) bytes.replace(nul, at + size - nul, at + size - nul, '\0');
    }
    const std::size_t nul = bytes.find('\0', 190);
    if (nul != std::string::npos) bytes.resize(nul);
    return std::regex_replace(bytes, serial, "$1........");
}

JamTestMessage random_message(std::mt19937& random, unsigned number) {
    const auto pick = [&](std::initializer_list<const char*> list) {
        return *(list.begin() + std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random));
    };
    const std::string orig = pick({"2:280/2", "2:280/3", "2:280/4", "2:280/99", "2:280/2.7", "1:100/1"});
    const std::string dest = pick({"2:280/1", "2:280/2", "2:280/3", "2:280/77", "2:280/3.4", "2:280/1.5"});
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 6)(random);
    for (int i = 0; i < lines; ++i) text += "Line " + std::to_string(i) + " of message " + std::to_string(number) + "\r";
    char serial[16];
    std::snprintf(serial, sizeof serial, " %08x", 0x10000000u + number);
    std::vector<JamTestSubfield> more = {{4, orig.substr(0, orig.find('.')) + serial}};
    if (random() % 3 == 0) more.push_back({2000, "Via 2:280/2 @20010909.013000 Other 1.0"});
    if (random() % 4 == 0) more.push_back({7, "Editor 1.0"});
    JamTestMessage m = jam_netmail(pick({"Ann Second", "Tom Third", "Joe Sysop"}), orig,
                                   pick({"Joe Sysop", "Tina Three", "Nobody Here"}), dest,
                                   "Subject " + std::to_string(number), text, more);
    m.attribute = JAM_TEST_PRIVATE | JAM_TEST_TYPENET;
    if (random() % 4 == 0) m.attribute |= 0x100;                      // crash
    if (random() % 5 == 0) m.attribute |= JAM_TEST_LOCAL;
    if (random() % 8 == 0) m.attribute |= 0x2000, m.subfields.push_back({9, "FILE.ZIP"});   // file attach
    return m;
}

std::map<std::uint32_t, std::string> jam_messages(const std::string& base_path) {
    kesp::JamBase base;
    std::string error;
    std::map<std::uint32_t, std::string> out;
    EXPECT_TRUE(kesp::jam_open(base, base_path, false, error)) << error;
    for (std::uint32_t n : kesp::jam_numbers_after(base, 0)) {
        kesp::JamRead read;
        EXPECT_EQ(kesp::jam_read_message(base, n, read, error), kesp::JAM_OK) << error;
        out[n] = kesp::fts_bytes(kesp::fts_from_jam(read.message));
    }
    return out;
}

std::map<std::uint32_t, std::string> folder_messages(const std::string& folder) {
    std::map<std::uint32_t, std::string> out;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".msg")
            out[static_cast<std::uint32_t>(std::stoul(name))] = read_file(item.path());
    }
    return out;
}

void configure(World& world) {
    world.bad_mail = true;
    world.statements = "forceintl\n";
    world.pointlist = "Boss,2:280/1\r\n,5,Point_Five,Town,Pete_Point,-Unpublished-,300,XA\r\n";
    world.warning("bad_destination", {"No such node: $DIAG"});
    world.warning("routed_crash", {"Crash mail is not routed here."});
    world.warning("bad_origin", {"Unknown origin $FMADDR."});
    world.warning("routed_file", {"No files through $MYADDR."});
}

} // namespace

TEST(JamProperty, SameMailSameDecisionsLogAndContents) {
    std::mt19937 random(1991);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        JamWorld jam;
        World folder;
        configure(jam);
        configure(folder);
        JamTestBase base;
        for (unsigned n = 1; n <= 30; ++n) base.messages.push_back(random_message(random, n));
        std::vector<bool> attach(31, false);
        for (unsigned n = 1; n <= 30; ++n) attach[n] = (base.messages[n - 1].attribute & 0x2000) != 0;
        jam.store(base);
        for (const auto& [number, bytes] : jam_messages(jam.base()))
            write_file(folder.netmail_file(std::to_string(number) + ".msg"), bytes);

        const RunResult jam_run = jam.run();
        const RunResult folder_run = folder.run();
        ASSERT_EQ(jam_run.exit_code, 0) << jam_run.err;
        ASSERT_EQ(folder_run.exit_code, 0) << folder_run.err;
        EXPECT_EQ(jam.log_lines(), folder.log_lines());

        const std::map<std::uint32_t, std::string> from_jam = jam_messages(jam.base());
        const std::map<std::uint32_t, std::string> from_folder = folder_messages(folder.netmail());
        ASSERT_EQ(from_jam.size(), from_folder.size());
        ASSERT_GT(from_jam.size(), 30u) << "some warnings were written";
        for (const auto& [number, bytes] : from_folder) {
            ASSERT_TRUE(from_jam.count(number)) << number;
            const bool files = number <= 30 && attach[number];
            EXPECT_EQ(escaped(comparable(from_jam.at(number), files)), escaped(comparable(bytes, files)))
                << "message " << number;
        }
        const std::map<std::uint32_t, std::string> jam_copies = folder_messages(jam.badmail());
        const std::map<std::uint32_t, std::string> folder_copies = folder_messages(folder.badmail());
        ASSERT_EQ(jam_copies.size(), folder_copies.size());
        for (const auto& [number, bytes] : folder_copies)
            EXPECT_EQ(escaped(comparable(jam_copies.at(number))), escaped(comparable(bytes))) << "copy " << number;
    }
}
