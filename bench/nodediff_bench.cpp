// Applying the weekly FidoNet nodediff (27 December 1996 to 3 January 1997: 2.9 MB of
// list, 38 kB of diff) against a plain copy of the new list.
//
//   BM_ApplyDiffInFolder  what a kesp run does with NODELIST.362 and NODEDIFF.003 in
//                         its list folder: both read, the diff applied, the CRC
//                         checked, NODELIST.003 written under a temporary name, synced,
//                         renamed, the folder synced
//   BM_CopyNewList        the same file steps for the new list alone: read, written
//                         under a temporary name, synced, renamed, the folder synced
//   BM_CopyNewListNoSync  read and written, no sync and no rename (what cp does)
//   BM_ApplyDiffInMemory  the applier alone, on bytes in memory
//
// The lists are read from the real data beside the project (KESP_REALDATA names another
// folder); without them the benchmarks say so and stop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "nodelist/arrivals.hpp"
#include "nodelist/nodediff.hpp"

namespace fs = std::filesystem;

namespace {

std::string realdata() {
    const char* named = std::getenv("KESP_REALDATA");
    return named ? named : std::string(KESP_SOURCE_DIR) + "/../shared/realdata";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A scratch folder with the old list and the diff, removed at the end.
struct Folder {
    fs::path path;
    bool ready = false;
    Folder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("kesp_nodediff_bench." + std::to_string(random()));
        fs::create_directories(path);
        const std::string old_list = slurp(realdata() + "/fidonet-nodelist.362");
        const std::string diff = slurp(realdata() + "/fidonet-nodediff.003");
        if (old_list.empty() || diff.empty()) return;
        std::ofstream(path / "NODELIST.362", std::ios::binary) << old_list;
        std::ofstream(path / "NODEDIFF.003", std::ios::binary) << diff;
        fs::last_write_time(path / "NODELIST.362", fs::last_write_time(path / "NODEDIFF.003") - std::chrono::hours(24));
        ready = true;
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void BM_ApplyDiffInFolder(benchmark::State& state) {
    Folder folder;
    if (!folder.ready) return state.SkipWithError("no real nodelists");
    kesp::NodelistSpec spec;
    spec.name = (folder.path / "NODELIST").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(folder.path / "NODELIST.003");
        state.ResumeTiming();
        const std::vector<kesp::NodelistNotice> notices = kesp::take_arrivals(spec);
        if (notices.size() != 1 || notices.front().mark != ':') return state.SkipWithError("the diff did not apply");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(folder.path / "NODELIST.003")));
}
BENCHMARK(BM_ApplyDiffInFolder)->Unit(benchmark::kMillisecond);

// The new list copied through the host layer's file steps, as the applier writes it.
void copy_list(const std::string& from, const std::string& to, bool sync) {
    kesp::HostFile in, out;
    kesp::file_open(in, from, kesp::OPEN_READ, kesp::SHARE_DENY_NONE);
    std::string bytes(static_cast<std::size_t>(kesp::file_size(in)), '\0');
    kesp::file_read(in, bytes.data(), bytes.size());
    const std::string temporary = sync ? to + ".kesp-diff" : to;
    kesp::file_open(out, temporary, kesp::OPEN_CREATE_NEW, kesp::SHARE_DENY_WRITE);
    kesp::file_write(out, bytes.data(), bytes.size());
    if (!sync) return;
    kesp::file_sync(out);
    kesp::file_close(out);
    kesp::file_rename(temporary, to);
    kesp::folder_sync(fs::path(to).parent_path().string());
}

void copy_benchmark(benchmark::State& state, bool sync) {
    Folder folder;
    if (!folder.ready) return state.SkipWithError("no real nodelists");
    const std::string from = realdata() + "/fidonet-nodelist.003";
    const std::string to = (folder.path / "NODELIST.003").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(to);
        state.ResumeTiming();
        copy_list(from, to, sync);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(to)));
}

void BM_CopyNewList(benchmark::State& state) { copy_benchmark(state, true); }
BENCHMARK(BM_CopyNewList)->Unit(benchmark::kMillisecond);

void BM_CopyNewListNoSync(benchmark::State& state) { copy_benchmark(state, false); }
BENCHMARK(BM_CopyNewListNoSync)->Unit(benchmark::kMillisecond);

void BM_ApplyDiffInMemory(benchmark::State& state) {
    const std::string old_list = slurp(realdata() + "/fidonet-nodelist.362");
    const std::string diff = slurp(realdata() + "/fidonet-nodediff.003");
    if (old_list.empty() || diff.empty()) return state.SkipWithError("no real nodelists");
    std::size_t made = 0;
    for (auto _ : state) {
        const kesp::DiffResult result = kesp::apply_nodediff(old_list, diff);
        if (!result.applied) return state.SkipWithError("the diff did not apply");
        made = result.list.size();
        benchmark::DoNotOptimize(result.list.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * made));
}
BENCHMARK(BM_ApplyDiffInMemory)->Unit(benchmark::kMillisecond);

} // namespace
