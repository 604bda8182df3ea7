// A small node for kespq: two own addresses, a nodelist with a domain, a Down node and
// a pointlist of the main node, compiled by a run of kesp itself.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <map>
#include <string>
#include <vector>

#include "support/support.hpp"
#include "support/world.hpp"

namespace kesp_test {

inline std::string kespq_binary() { return KESPQ_BINARY; }

// Everything the dumps could touch: the names, the bytes, the modification and
// change times and the mode of every file of the netmail folder.
struct FileState {
    std::string bytes;
    std::int64_t mtime_ns = 0, ctime_ns = 0;
    unsigned mode = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

inline std::map<std::string, FileState> folder_state(const std::string& folder) {
    std::map<std::string, FileState> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        ::stat(entry.path().c_str(), &st);
        state[entry.path().filename().string()] =
            FileState{read_file(entry.path().string()), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                      st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec, static_cast<unsigned>(st.st_mode)};
    }
    return state;
}



inline std::string kespq_nodelist() {
    return ";A nodelist for kespq\r\n"
           "Zone,2,Europe,Town,Zone_Coordinator,-Unpublished-,300,XA\r\n"
           "Host,280,Net_280,Town,Net_Host,-Unpublished-,300,XA\r\n"
           ",1,Node_One,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
           ",2,Node_Two,Town,Ann_Second,-Unpublished-,300,XA\r\n"
           "Down,3,Node_Three,Town,Tom_Third,-Unpublished-,300,XA\r\n"
           "Hold,4,Node_Four,Town,Eve_Fourth,-Unpublished-,300,XA\r\n"
           "Zone,1,America,Town,Zone_One,-Unpublished-,300,XA\r\n"
           "Host,100,Net_100,Town,Host_100,-Unpublished-,300,XA\r\n"
           ",1,Node_US,Town,Sam_Sysop,-Unpublished-,300,XA\r\n"
           ",2,Node_US_Two,Town,Ron_Reader,-Unpublished-,300,XA\r\n";
}

struct KespqWorld : World {
    KespqWorld() {
        akas = {"2:280/1", "1:100/1"};
        nodelist = kespq_nodelist();
        nodelist_domain = "fidonet";
        pointlist = "Boss,2:280/1\r\n,5,Point_Five,Town,Pete_Point,-Unpublished-,300\r\n";
        warning("bad_destination", {"No such node."});
        warning("bad_origin", {"Unknown origin."});
        warning("down", {"Origin is down."});
    }

    // Compiles the index with kesp (the netmail folder is empty at that point).
    void compile() {
        RunResult kesp = run();
        ASSERT_EQ(kesp.exit_code, 0) << kesp.err;
        ASSERT_TRUE(path_exists(path("INDEX/KESP_NL.IDX")));
    }

    // Runs kespq in C:\ with the world's environment and limits.
    RunResult kespq(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra = {}) {
        write_files();
        std::map<std::string, std::string> all = env;
        all["KESP_DRIVE_C"] = root.path;
        all["KESP"] = "C:\\";
        all["KESP_CLOCK"] = std::to_string(clock);
        for (const auto& [name, value] : extra) all[name] = value;
        return run_program(kespq_binary(), args, root.path, all, limits);
    }
};

} // namespace kesp_test
