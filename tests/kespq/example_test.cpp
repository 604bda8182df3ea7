// kespq on the example node (example/): each of its messages dumped against a golden
// text, and its netmail folder left exactly as it was.
//
// The node is a scratch copy of example/ with the messages written by
// example/make_messages.py (python3 is needed; the test is skipped without it), its
// nodelist compiled by kesp before the messages arrive. The golden texts are
// tests/data/kespq/example/<N>.txt; when the example node changes on purpose, run the
// test with KESPQ_UPDATE_GOLDEN=1 to write them anew and read the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kespq/kespq_fixture.hpp"

namespace kesp_test {
namespace {

namespace fs = std::filesystem;

std::string find_python() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && fs::exists(dir + "/python3")) return dir + "/python3";
    return "";
}

struct ExampleNode {
    TempDir root;
    std::map<std::string, std::string> env;

    ExampleNode() {
        fs::copy(std::string(KESP_SOURCE_DIR) + "/example", root.path, fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(root.path)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".py" || ext == ".sh") fs::remove(entry.path());
        }
        for (const char* folder : {"INDEX", "BADMAIL", "NETMAIL"}) make_dirs(root.file(folder));
        env = {{"KESP_DRIVE_C", root.path}, {"KESP", "C:\\"}};
    }

    RunResult run(const std::string& program, const std::vector<std::string>& args) {
        return run_program(program, args, root.path, env);
    }
};

TEST(KespqExample, EachMessageAgainstItsGoldenText) {
    const std::string python = find_python();
    if (python.empty()) GTEST_SKIP() << "python3 is needed to write the example messages";
    ExampleNode node;
    RunResult kesp = node.run(kesp_binary(), {"-rC:\\RA"});
    ASSERT_EQ(kesp.exit_code, 0) << kesp.err;
    RunResult made = node.run(python, {std::string(KESP_SOURCE_DIR) + "/example/make_messages.py", node.root.path});
    ASSERT_EQ(made.exit_code, 0) << made.err;

    std::vector<unsigned> numbers;
    for (const auto& entry : fs::directory_iterator(node.root.file("NETMAIL")))
        numbers.push_back(static_cast<unsigned>(std::stoul(entry.path().stem().string())));
    std::sort(numbers.begin(), numbers.end());
    ASSERT_FALSE(numbers.empty());

    const std::map<std::string, FileState> before = folder_state(node.root.file("NETMAIL"));
    const std::string log = read_file(node.root.file("KESP.LOG"));
    const std::string golden_dir = std::string(KESP_SOURCE_DIR) + "/tests/data/kespq/example";
    const bool update = std::getenv("KESPQ_UPDATE_GOLDEN") != nullptr;
    if (update) make_dirs(golden_dir);
    for (unsigned number : numbers) {
        SCOPED_TRACE(std::to_string(number) + ".msg");
        RunResult r = node.run(kespq_binary(), {"-rC:\\RA", "-m", "NETMAIL/" + std::to_string(number) + ".msg"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string golden = golden_dir + "/" + std::to_string(number) + ".txt";
        if (update) write_file(golden, r.out);
        EXPECT_EQ(r.out, read_file(golden));
    }
    EXPECT_EQ(folder_state(node.root.file("NETMAIL")), before);
    EXPECT_EQ(read_file(node.root.file("KESP.LOG")), log);
}

} // namespace
} // namespace kesp_test
