// nodelist_max_age on the example node: a list just inside the limit returns the
// message to an unknown destination, one just outside lets it pass and says so once;
// every other message is handled the same either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

constexpr std::int64_t CLOCK = 1000500000;   // Sep 14 2001, a week after the list's day
constexpr std::int64_t DAY = 86400;

struct ExampleRun {
    RunResult result;
    std::map<std::string, std::string> netmail;   // serials masked
    std::string log;
};

bool have_tools() {
    return fs::exists("/bin/bash") && (fs::exists("/usr/bin/python3") || fs::exists("/bin/python3"));
}

// The example node with `statement` added to its kesp.cfg and its lists dated `age`
// seconds before the clock, run once.
ExampleRun run_example(const TempDir& tmp, const std::string& name, const std::string& statement,
                       std::int64_t age) {
    const std::string example = std::string(KESP_SOURCE_DIR) + "/example";
    const std::string work = tmp.file(name);
    fs::copy(example, work, fs::copy_options::recursive);
    fs::remove(work + "/demo.sh");
    run_program("/bin/bash", {"-c", "python3 '" + example + "/make_messages.py' '" + work + "'"}, tmp.path,
                {{"PATH", "/usr/bin:/bin"}});
    make_dirs(work + "/INDEX");
    make_dirs(work + "/BADMAIL");
    write_file(work + "/kesp.cfg", read_file(work + "/kesp.cfg") + statement);
    for (const char* list : {"NODELIST/NODELIST.250", "NODELIST/POINTS.250"})
        set_mtime(work + "/" + list, CLOCK - age);

    ExampleRun run;
    run.result = run_program(kesp_binary(), {"-rC:\\RA"}, work,
                             {{"KESP_DRIVE_C", work}, {"KESP", "C:\\"}, {"KESP_CLOCK", std::to_string(CLOCK)}});
    for (const auto& [file, bytes] : messages_in(work + "/NETMAIL")) run.netmail[file] = mask_serials(bytes);
    run.log = read_file(work + "/KESP.LOG");
    return run;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(NodelistMaxAge, ReturnsStopJustOutsideTheLimit) {
    if (!have_tools()) GTEST_SKIP() << "needs /bin/bash and python3";
    TempDir tmp;
    const std::string returned = "#2 - Returned to \"Fred Friend\" as undeliverable, unknown node";
    const std::string suspended = "(nodelist_max_age 14): returns to unknown destinations suspended";

    const ExampleRun off = run_example(tmp, "off", "", 90 * DAY);
    const ExampleRun inside = run_example(tmp, "inside", "nodelist_max_age 14\n", 14 * DAY - 3600);
    const ExampleRun outside = run_example(tmp, "outside", "nodelist_max_age 14\n", 14 * DAY + 3600);
    for (const ExampleRun* run : {&off, &inside, &outside}) ASSERT_EQ(run->result.exit_code, 0) << run->result.err;

    // Without the statement a list of any age returns; just inside the limit too.
    for (const ExampleRun* run : {&off, &inside}) {
        EXPECT_EQ(count(run->log, returned), 1u) << run->log;
        EXPECT_EQ(count(run->log, suspended), 0u) << run->log;
        EXPECT_NE(run->netmail.at("2.msg").find("could not be delivered"), std::string::npos);
    }
    EXPECT_EQ(inside.netmail, off.netmail);

    // Just outside: no return, one line for the run, the message passes on as it is.
    EXPECT_EQ(count(outside.log, returned), 0u) << outside.log;
    EXPECT_EQ(count(outside.log, "NODELIST.250 is 14 days 1 hour old " + suspended), 1u) << outside.log;
    const ParsedMsg passed = parse_message(outside.netmail.at("2.msg"));
    EXPECT_EQ(passed.to_user, "Ivan Nowhere");
    EXPECT_EQ(passed.dest_node, 99);
    EXPECT_NE(passed.text.find("\x01Via Kesp+ 2:280/1@fidonet, "), std::string::npos) << escaped(passed.text);

    // Every other check works as before.
    std::map<std::string, std::string> others_inside = inside.netmail, others_outside = outside.netmail;
    others_inside.erase("2.msg");
    others_outside.erase("2.msg");
    EXPECT_EQ(others_outside, others_inside);
}

} // namespace
