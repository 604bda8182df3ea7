// The JAM files and who may use them: the pass knows them only through the store
// interface, so outside them only the program's top and the two companion programs
// include them, and only their public headers (the store, the base, the translation),
// never the internal layout and write helpers; and they include nothing of the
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

bool public_jam_header(const std::string& path) {
    return path == "msg/jam_store.hpp" || path == "msg/jam_base.hpp" || path == "msg/jam_message.hpp" ||
           path == "msg/jam_format.hpp";
}

bool program_top(const std::string& path) {
    for (const char* top : {"driver/", "kespq/", "kesplink/"})
        if (path.rfind(top, 0) == 0) return true;
    return false;
}

TEST(JamLayers, OnlyTheProgramsTopUsesTheJamFilesAndTheyIncludeNothingAbove) {
    const std::vector<Include> includes = quoted_includes(fs::path(KESP_SOURCE_DIR) / "src");
    std::size_t jam_includes = 0;
    for (const Include& inc : includes) {
        if (jam_file(inc.target)) {
            ++jam_includes;
            EXPECT_TRUE(jam_file(inc.file) || (program_top(inc.file) && public_jam_header(inc.target)))
                << inc.file << " includes " << inc.target;
        }
        if (!jam_file(inc.file)) continue;
        for (const char* above : {"driver/", "kespq/", "kesplink/"})
            EXPECT_NE(inc.target.rfind(above, 0), 0u) << inc.file << " includes " << inc.target;
    }
    EXPECT_GT(jam_includes, 0u) << "the check found the JAM files' own includes";
}

} // namespace
