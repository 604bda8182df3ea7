// The JAM files stand on their own until the pass takes them up through its store: no
// other file of the program includes them yet, and they include nothing of the
// programs above the netmail layer (the driver, kespq, kesplink).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Include {
    std::string file;     // relative to src/
    std::string target;
};

std::vector<Include> quoted_includes(const fs::path& src) {
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t hash = line.find_first_not_of(" \t");
            if (hash == std::string::npos || line.compare(hash, 1, "#") != 0) continue;
            const std::size_t quote = line.find('"');
            if (line.find("include") == std::string::npos || quote == std::string::npos) continue;
            const std::size_t end = line.find('"', quote + 1);
            found.push_back({fs::relative(entry.path(), src).generic_string(), line.substr(quote + 1, end - quote - 1)});
        }
    }
    return found;
}

bool jam_file(const std::string& path) { return path.rfind("msg/jam_", 0) == 0; }

TEST(JamLayers, NothingElseIncludesTheJamFilesAndTheyIncludeNothingAbove) {
    const std::vector<Include> includes = quoted_includes(fs::path(KESP_SOURCE_DIR) / "src");
    std::size_t jam_includes = 0;
    for (const Include& inc : includes) {
        if (jam_file(inc.target)) {
            ++jam_includes;
            EXPECT_TRUE(jam_file(inc.file)) << inc.file << " includes " << inc.target;
        }
        if (!jam_file(inc.file)) continue;
        for (const char* above : {"driver/", "kespq/", "kesplink/"})
            EXPECT_NE(inc.target.rfind(above, 0), 0u) << inc.file << " includes " << inc.target;
    }
    EXPECT_GT(jam_includes, 0u) << "the check found the JAM files' own includes";
}

} // namespace
