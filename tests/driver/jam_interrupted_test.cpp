// Whole runs on a JAM netmail area under injected faults (kesp_faults, KESP_FAULT): a
// kill or a full disk at every file operation. Afterwards every message of the base is
// its original or its handled form, every index record points at a whole header and
// text, the warning is there at most once and the bad-mail copies are whole; a failed
// run does not move Kesp's position; and one following complete run finishes the work
// with the warning and each copy present exactly once and nothing left pending.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "msg/jam_base.hpp"
#include "support/jam_world.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

JamTestMessage from_two(unsigned number, const std::string& dest, std::uint32_t attribute) {
    JamTestMessage m = jam_netmail("Ann Second", "2:280/2", "Tom Third", dest, "Message " + std::to_string(number),
                                   "Hello number " + std::to_string(number) + "\r",
                                   {{4, "2:280/2 " + std::to_string(10000000 + number)}});
    m.attribute = JAM_TEST_PRIVATE | JAM_TEST_TYPENET | attribute;
    return m;
}

// Plain transit, crash mail stripped and warned about (a new message and a bad-mail
// copy), mail to an unlisted node returned in its place (a bad-mail copy).
void set_up(JamWorld& world) {
    world.bad_mail = true;
    world.warning("routed_crash", {"Crash mail is not routed here."});
    world.warning("bad_destination", {"No such node: $DIAG"});
    ASSERT_EQ(world.run().exit_code, 0);   // the nodelist compiled before the faults
    JamTestBase base;
    base.messages = {from_two(1, "2:280/3", 0), from_two(2, "2:280/3", 0x100), from_two(3, "2:280/99", 0)};
    world.store(base);
    world.clear_log();
}

std::string masked(std::string text) {
    static const std::regex serial("(2:280/1(\\.[0-9]+)? )[0-9a-f]{8}");
    return std::regex_replace(text, serial, "$1........");
}

// A message as a comparable text: attribute, subfields, text (serials masked).
std::string form(const kesp::JamMessage& m) {
    std::string out = std::to_string(m.header.attribute);
    for (const kesp::JamSubfield& f : m.subfields) out += "|" + std::to_string(f.id) + "=" + f.data;
    return masked(out + "|" + m.text);
}

struct State {
    std::map<std::uint32_t, std::string> messages;   // by number
    std::vector<std::string> copies;                  // numbered bad-mail copies
    std::vector<std::string> temporaries;             // names under temporary names, both folders
    bool pending = false;
    std::string position;                             // "" when there is none
};

State state_of(const JamWorld& world) {
    State s;
    kesp::JamBase base;
    std::string error;
    EXPECT_TRUE(kesp::jam_open(base, world.base(), false, error)) << error;
    for (std::uint32_t n : kesp::jam_numbers_after(base, 0)) {
        kesp::JamRead read;
        EXPECT_EQ(kesp::jam_read_message(base, n, read, error), kesp::JAM_OK)
            << "an index record that points at no whole message: " << error;
        s.messages[n] = form(read.message);
    }
    kesp::jam_close(base);
    for (const auto& item : fs::directory_iterator(world.badmail())) {
        const std::string name = item.path().filename();
        if (name.find(".kesp-") != std::string::npos) s.temporaries.push_back(name);
        else s.copies.push_back(masked(read_file(item.path())));
    }
    for (const auto& item : fs::directory_iterator(world.netmail())) {
        const std::string name = item.path().filename();
        if (name.find(".new") != std::string::npos) s.temporaries.push_back(name);
    }
    s.pending = path_exists(world.base() + ".kesp-pending");
    if (path_exists(world.base() + ".kesp")) s.position = read_file(world.base() + ".kesp");
    std::sort(s.copies.begin(), s.copies.end());
    return s;
}

struct Reference {
    State before, after;
};

Reference reference() {
    JamWorld world;
    set_up(world);
    Reference ref;
    ref.before = state_of(world);
    EXPECT_EQ(world.run().exit_code, 0);
    ref.after = state_of(world);
    EXPECT_EQ(ref.after.messages.size(), 4u);   // the warning is message 4
    EXPECT_EQ(ref.after.copies.size(), 2u);
    EXPECT_EQ(ref.after.position, "4\n");   // past the warning the pass added
    return ref;
}

void expect_consistent(const State& s, const Reference& ref, bool finished) {
    for (const auto& [number, original] : ref.before.messages) {
        ASSERT_TRUE(s.messages.count(number)) << "message " << number << " lost";
        const std::string& now = s.messages.at(number);
        if (finished) EXPECT_EQ(now, ref.after.messages.at(number)) << number;
        else EXPECT_TRUE(now == original || now == ref.after.messages.at(number)) << number << ": " << now;
    }
    std::size_t warnings = 0;
    for (const auto& [number, message] : s.messages) {
        if (ref.before.messages.count(number)) continue;
        ++warnings;
        EXPECT_EQ(message, ref.after.messages.at(4)) << "new message " << number;
    }
    for (const std::string& copy : s.copies)
        EXPECT_TRUE(std::count(ref.after.copies.begin(), ref.after.copies.end(), copy) == 1) << "a stray copy";
    if (finished) {
        EXPECT_EQ(warnings, 1u) << "the warning must exist exactly once";
        EXPECT_EQ(s.copies, ref.after.copies);
        EXPECT_TRUE(s.temporaries.empty()) << s.temporaries.front();
        EXPECT_FALSE(s.pending);
        EXPECT_EQ(s.position, "4\n");
    } else {
        EXPECT_LE(warnings, 1u);
        // A copy for a message still as it was would be made again by the next run.
        if (s.messages.at(2) == ref.before.messages.at(2) && s.messages.at(3) == ref.before.messages.at(3)) {
            EXPECT_TRUE(s.copies.empty());
        }
    }
}

// One run under `fault`, then a complete one; false once the fault lies beyond the
// run's last file operation.
bool run_with_fault(const Reference& ref, const std::string& fault, bool full) {
    JamWorld world;
    set_up(world);
    world.program = kesp_faults_binary();
    world.env["KESP_FAULT"] = fault;
    const RunResult faulty = world.run();
    const State s = state_of(world);
    expect_consistent(s, ref, false);
    const bool completed = faulty.exit_code == 0 && faulty.err.empty();
    if (full && !completed) {
        EXPECT_EQ(faulty.exit_code, 1);
        EXPECT_NE(faulty.err.find("Error: "), std::string::npos) << faulty.err;
        // Only a failure after the position's own rename may leave it moved, or a log
        // that could not be kept after the work was done.
        const bool only_log_lost = faulty.err == "Error: can't write log file C:\\KESP.LOG: No space left on device\n";
        if (faulty.err.find("Can't keep the position") == std::string::npos && !only_log_lost) {
            EXPECT_EQ(s.position, "") << faulty.err;
        }
    }
    if (!full && !completed) {
        EXPECT_EQ(faulty.exit_code, -1) << "the run was to be killed: " << faulty.err;
    }
    world.program.clear();
    world.env.erase("KESP_FAULT");
    const RunResult next = world.run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    expect_consistent(state_of(world), ref, true);
    return !completed;
}

TEST(JamInterrupted, KilledOrDiskFullAtEveryFileOperation) {
    const Reference ref = reference();
    for (const char* kind : {"kill", "full"}) {
        int faults = 0;
        for (int at = 1; at < 400; ++at) {
            SCOPED_TRACE(std::string(kind) + " at file operation " + std::to_string(at));
            if (!run_with_fault(ref, std::string(kind) + "@" + std::to_string(at), kind[0] == 'f')) break;
            ++faults;
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(faults, 20) << kind;
    }
}

} // namespace
