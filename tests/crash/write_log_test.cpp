// The write log and the crash states built from it: reading a log as the recorder
// writes it, the states of a log, and the image of a state.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "write_log.hpp"

namespace {

using kesp_crash::CrashState;
using kesp_crash::WriteLog;

struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/kesp-crash-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A log in words: "W" a one-byte write, "Z" a one-byte zeroing, "F" a flush.
WriteLog log_of(const std::string& words) {
    WriteLog log;
    std::istringstream in(words);
    std::string word;
    while (in >> word) {
        kesp_crash::Record record{word[0], log.records.size(), word[0] == 'F' ? 0u : 1u, log.bytes.size()};
        if (word[0] == 'W') log.bytes += 'x';
        log.records.push_back(record);
    }
    return log;
}

std::vector<std::string> texts(const std::vector<CrashState>& states) {
    std::vector<std::string> out;
    for (const CrashState& state : states) out.push_back(kesp_crash::state_text(state));
    return out;
}

TEST(WriteLog, ReadsTheRecordsTheRecorderAppends) {
    Folder folder;
    const std::string path = folder.file("log");
    write_file(path, std::string(kesp_crash::LOG_MAGIC) + kesp_crash::record_bytes('W', 4096, 3, "abc") +
                         kesp_crash::record_bytes('F', 0, 0, nullptr) +
                         kesp_crash::record_bytes('Z', 1ull << 33, 1 << 20, nullptr) +
                         kesp_crash::record_bytes('W', 7, 2, "de"));
    WriteLog log;
    std::string error;
    ASSERT_TRUE(kesp_crash::read_write_log(path, log, error)) << error;
    ASSERT_EQ(log.records.size(), 4u);
    EXPECT_EQ(log.records[0].kind, 'W');
    EXPECT_EQ(log.records[0].offset, 4096u);
    EXPECT_EQ(log.bytes.substr(log.records[0].data, 3), "abc");
    EXPECT_EQ(log.records[1].kind, 'F');
    EXPECT_EQ(log.records[2].offset, 1ull << 33);
    EXPECT_EQ(log.records[2].length, 1u << 20);
    EXPECT_EQ(log.bytes.substr(log.records[3].data, 2), "de");
}

// A log that is not whole is never taken for a shorter one: the states would miss
// writes that reached the disk.
TEST(WriteLog, RefusesWhatIsNoWholeLog) {
    const std::string magic = kesp_crash::LOG_MAGIC;
    const std::string write = kesp_crash::record_bytes('W', 0, 4, "abcd");
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"no magic", "KESPWLOX" + write, "not a write log"},
        {"head cut", magic + write + write.substr(0, 10), "ends inside a record at byte 29"},
        {"bytes cut", magic + write.substr(0, write.size() - 1), "ends inside a record at byte 8"},
        {"unknown kind", magic + kesp_crash::record_bytes('Q', 0, 0, nullptr), "unknown record kind at byte 8"},
    };
    Folder folder;
    for (const Case& c : cases) {
        write_file(folder.file("log"), c.bytes);
        WriteLog log;
        std::string error;
        EXPECT_FALSE(kesp_crash::read_write_log(folder.file("log"), log, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

// Without samples: each flush point's image once, then each prefix of the writes after
// it that is neither empty nor whole (the whole is the next point's image).
TEST(CrashStates, EachFlushPointAndThePrefixesOfTheWritesAfterIt) {
    struct Case {
        const char* log;
        std::vector<std::string> states;
    } cases[] = {
        {"", {"0"}},
        {"W", {"0", "1"}},
        {"W Z", {"0", "0 0", "2"}},
        {"W W F W W W F", {"0", "0 0", "3", "3 3", "3 3,4", "7"}},
        // Flushes with no write between them are one image.
        {"F F W F F", {"0", "4"}},
        {"W F F W F", {"0", "2", "5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(kesp_crash::crash_states(log_of(c.log), 0, 1)), c.states) << c.log;
}

TEST(CrashStates, EverySubsetOfAShortStretchWhenTheSamplesCoverThem) {
    EXPECT_EQ(texts(kesp_crash::crash_states(log_of("W W W F"), 10, 1)),
              (std::vector<std::string>{"0", "0 0", "0 0,1", "0 1", "0 2", "0 0,2", "0 1,2", "4"}));
    // Two writes have one subset that is no prefix; a single write has none.
    EXPECT_EQ(texts(kesp_crash::crash_states(log_of("W F W W"), 5, 1)),
              (std::vector<std::string>{"0", "2", "2 2", "2 3", "4"}));
}

// A long stretch: as many subsets as asked, each drawn once, none empty, whole or a
// prefix, each within the stretch; the same seed draws the same ones, another seed
// others.
TEST(CrashStates, SampledSubsetsOfALongStretch) {
    std::string words = "W F";
    for (int i = 0; i < 21; ++i) words += " W";
    const WriteLog log = log_of(words + " F");
    const std::vector<CrashState> states = kesp_crash::crash_states(log, 7, 99);
    std::vector<std::set<std::size_t>> drawn;
    std::size_t prefixes = 0;
    for (const CrashState& state : states) {
        if (state.point != 2 || state.kept.empty()) continue;
        bool prefix = true;
        for (std::size_t i = 0; i < state.kept.size(); ++i) prefix = prefix && state.kept[i] == 2 + i;
        if (prefix) {
            ++prefixes;
            continue;
        }
        EXPECT_LT(state.kept.size(), 21u);
        for (std::size_t r : state.kept) EXPECT_TRUE(r >= 2 && r <= 22) << r;
        std::set<std::size_t> subset(state.kept.begin(), state.kept.end());
        EXPECT_EQ(subset.size(), state.kept.size());
        for (const auto& other : drawn) EXPECT_NE(subset, other);
        drawn.push_back(subset);
    }
    EXPECT_EQ(prefixes, 20u);
    EXPECT_EQ(drawn.size(), 7u);
    EXPECT_EQ(texts(kesp_crash::crash_states(log, 7, 99)), texts(states));
    EXPECT_NE(texts(kesp_crash::crash_states(log, 7, 100)), texts(states));
}

TEST(CrashStates, StateTextsRoundTripAndNothingElseParses) {
    for (const char* text : {"0", "12", "12 12", "12 13,15,40"}) {
        CrashState state;
        ASSERT_TRUE(kesp_crash::parse_state(text, state)) << text;
        EXPECT_EQ(kesp_crash::state_text(state), text);
    }
    for (const char* text : {"", "x", "12 13,", "12 ,13", "12 13 14", "12 1a"}) {
        CrashState state;
        EXPECT_FALSE(kesp_crash::parse_state(text, state)) << text;
    }
}

// The image of a state: the base, every write before its point, its kept writes, in
// log order (a later write over an earlier one wins), zeroed ranges read as zeroes.
TEST(CrashImage, BaseThenTheWritesBeforeThePointThenTheKeptOnes) {
    Folder folder;
    const std::string base = folder.file("base");
    write_file(base, "0123456789");
    WriteLog log;
    auto add = [&](char kind, std::uint64_t offset, const std::string& bytes) {
        log.records.push_back({kind, offset, bytes.size(), log.bytes.size()});
        if (kind == 'W') log.bytes += bytes;
    };
    add('W', 0, "AAAA");   // 0
    add('F', 0, "");       // 1
    add('W', 2, "BB");     // 2
    add('Z', 4, "--");     // 3: zeroes over 4 and 5
    add('W', 3, "C");      // 4
    add('F', 0, "");       // 5
    add('W', 9, "D");      // 6
    struct Case {
        const char* state;
        std::string image;
    } cases[] = {
        {"0", "0123456789"},
        {"2", "AAAA456789"},
        {"2 2", "AABB456789"},
        {"2 3", std::string("AAAA") + '\0' + '\0' + "6789"},
        {"2 2,4", "AABC456789"},
        {"2 4", "AAAC456789"},
        {"6", std::string("AABC") + '\0' + '\0' + "6789"},
        {"7", std::string("AABC") + '\0' + '\0' + "678D"},
    };
    for (const Case& c : cases) {
        CrashState state;
        ASSERT_TRUE(kesp_crash::parse_state(c.state, state));
        std::string error;
        ASSERT_TRUE(kesp_crash::make_image(base, log, state, folder.file("image"), error)) << c.state << error;
        EXPECT_EQ(read_file(folder.file("image")), c.image) << c.state;
    }
    // Kept writes must lie after the point, before the next flush, in log order.
    for (const char* state : {"2 0", "2 1", "2 6", "2 4,2", "2 2,2", "8"}) {
        CrashState parsed;
        ASSERT_TRUE(kesp_crash::parse_state(state, parsed));
        std::string error;
        EXPECT_FALSE(kesp_crash::make_image(base, log, parsed, folder.file("image"), error)) << state;
        EXPECT_FALSE(error.empty()) << state;
    }
}

// A disk image is mostly holes: the copy keeps them, so that a state costs the room of
// what is written, not of the whole disk.
TEST(CrashImage, HolesOfTheBaseStayHoles) {
    Folder folder;
    const std::string base = folder.file("base");
    {
        std::ofstream out(base, std::ios::binary);
        out << "start";
        out.seekp(64 << 20);
        out << "end";
    }
    WriteLog log;
    log.records.push_back({'W', 32 << 20, 4, 0});
    log.bytes = "midl";
    std::string error;
    ASSERT_TRUE(kesp_crash::make_image(base, log, CrashState{1, {}}, folder.file("image"), error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(folder.file("image").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (64 << 20) + 3);
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
    std::ifstream in(folder.file("image"), std::ios::binary);
    std::string head(5, ' '), middle(4, ' '), tail(3, ' ');
    in.read(head.data(), 5);
    in.seekg(32 << 20);
    in.read(middle.data(), 4);
    in.seekg(64 << 20);
    in.read(tail.data(), 3);
    EXPECT_EQ(head + middle + tail, "startmidlend");
}

} // namespace
