// The include table of src/: which folder may include which.
//
//   include_check <src folder>            checks every #include of the tree against the
//                                          table; prints each include it does not allow
//                                          and exits 1, or exits 0 when all are allowed
//   include_check --matrix <src folder>   prints the folder include matrix of the tree
//                                          (how many includes go from each row's folder
//                                          to each column's), the table's verdict as
//                                          "!" behind a count it does not allow
//
// The layers, from the bottom: host (the operating system and the screen), time, the
// run's output and log (output: boxes, log lines, the end of a failed run, the message
// buffer, the version texts), the index engine (btree), the configuration, the nodelist,
// the netmail pass (msg), and on top the program (driver: the run sequence, the
// command line and the configuration's location) and the two companion programs, kespq
// and kesplink, which read the configuration as kesp does and so use the driver's
// options. A folder includes its own headers and those of the layers below it; nothing
// includes a layer above it. Platform headers (<unistd.h>, <fcntl.h>, <sys/...> and
// every other <name.h>) belong to the host layer alone.
//
// New code keeps to this table; a new tie between layers is a change of the table here.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> folders = {"host", "time",   "output", "btree", "config",
                                          "nodelist", "msg", "driver", "kespq", "kesplink"};

// folder -> the folders it may include (its own always included). host and time include
// each other: the folder search dates files by the program's time zone rules, and the
// clock is read through the host layer.
const std::map<std::string, std::set<std::string>> may_include = {
    {"host", {"host", "time"}},
    {"time", {"time", "host"}},
    {"output", {"output", "host", "time"}},
    {"btree", {"btree", "output", "host"}},
    {"config", {"config", "output", "host", "time"}},
    {"nodelist", {"nodelist", "btree", "config", "output", "host", "time"}},
    {"msg", {"msg", "nodelist", "btree", "config", "output", "host", "time"}},
    {"driver", {"driver", "msg", "nodelist", "btree", "config", "output", "host", "time"}},
    {"kespq", {"kespq", "driver", "msg", "nodelist", "btree", "config", "output", "host", "time"}},
    {"kesplink", {"kesplink", "driver", "msg", "nodelist", "btree", "config", "output", "host",
                  "time"}},
};

struct Include {
    std::string file;     // relative to src/, e.g. "msg/akas.cpp"
    int line = 0;
    std::string target;   // the text between the quotes or the angle brackets
    bool system = false;  // <...>
};

// The table's folder of a file or a quoted include, "" when the path has no folder.
std::string folder_of(const std::string& path) {
    std::size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash);
}

bool platform_header(const std::string& target) {
    return target.rfind("sys/", 0) == 0 ||
           (target.size() > 2 && target.compare(target.size() - 2, 2, ".h") == 0);
}

std::vector<Include> read_includes(const fs::path& src) {
    std::vector<Include> found;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext == ".cpp" || ext == ".hpp") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        std::ifstream in(path);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::size_t at = text.find_first_not_of(" \t");
            if (at == std::string::npos || text[at] != '#') continue;
            at = text.find_first_not_of(" \t", at + 1);
            if (at == std::string::npos || text.compare(at, 7, "include") != 0) continue;
            at = text.find_first_of("\"<", at + 7);
            if (at == std::string::npos) continue;
            const char close = text[at] == '<' ? '>' : '"';
            std::size_t end = text.find(close, at + 1);
            if (end == std::string::npos) continue;
            found.push_back({fs::relative(path, src).generic_string(), number,
                             text.substr(at + 1, end - at - 1), close == '>'});
        }
    }
    return found;
}

// Why the table does not allow `inc`, or "" when it does.
std::string fault(const Include& inc) {
    const std::string from = folder_of(inc.file);
    if (inc.system) {
        if (platform_header(inc.target) && from != "host")
            return "a platform header outside the host layer";
        return "";
    }
    const std::string to = folder_of(inc.target);
    auto row = may_include.find(from);
    if (row == may_include.end()) return "a file outside the table's folders";
    if (!row->second.count(to)) return from + " may not include " + (to.empty() ? "a loose header" : to);
    return "";
}

int check(const fs::path& src) {
    int faults = 0;
    for (const Include& inc : read_includes(src)) {
        std::string why = fault(inc);
        if (why.empty()) continue;
        std::printf("%s:%d: %c%s%c: %s\n", inc.file.c_str(), inc.line, inc.system ? '<' : '"',
                    inc.target.c_str(), inc.system ? '>' : '"', why.c_str());
        ++faults;
    }
    if (faults) std::printf("%d include(s) not allowed by the include table\n", faults);
    return faults ? 1 : 0;
}

int matrix(const fs::path& src) {
    std::map<std::pair<std::string, std::string>, int> counts;
    std::map<std::pair<std::string, std::string>, bool> bad;
    for (const Include& inc : read_includes(src)) {
        if (inc.system) continue;
        auto key = std::make_pair(folder_of(inc.file), folder_of(inc.target));
        ++counts[key];
        if (!fault(inc).empty()) bad[key] = true;
    }
    std::printf("%-12s", "from \\ to");
    for (const std::string& to : folders) std::printf("%12s", to.c_str());
    std::printf("\n");
    for (const std::string& from : folders) {
        std::printf("%-12s", from.c_str());
        for (const std::string& to : folders) {
            auto key = std::make_pair(from, to);
            auto it = counts.find(key);
            if (it == counts.end()) {
                std::printf("%12s", ".");
                continue;
            }
            std::string cell = std::to_string(it->second) + (bad.count(key) ? "!" : "");
            std::printf("%12s", cell.c_str());
        }
        std::printf("\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--matrix") return matrix(argv[2]);
    if (argc == 2 && argv[1][0] != '-') return check(argv[1]);
    std::fprintf(stderr, "usage: include_check [--matrix] <src folder>\n");
    return 2;
}
