// The index engine: building an index of 50,000 nodelist keys, and searching it.
//
// Keys are those of the node index: zone, net, node (little-endian), list index and
// flags, in nodelist order: zones 1 to 4, nets of up to 50 nodes, each net's host
// first. KESP_BENCH_KEYS names a CSV file (zone,net,node,list_index,flags,offset) to
// use instead, as bench/btree_vs_sqlite.sh does so that sqlite3 loads the same keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "btree/btree.hpp"
#include "host/bytes.hpp"

namespace {

constexpr std::size_t KEYS = 50000;
constexpr int FINDS = 1000000;

struct Key {
    std::string bytes;
    std::uint32_t offset;
};

Key make_key(unsigned zone, unsigned net, unsigned node, unsigned list, unsigned flags, std::uint32_t offset) {
    Key key{std::string(8, '\0'), offset};
    auto* p = reinterpret_cast<std::uint8_t*>(key.bytes.data());
    kesp::put_u16(p, static_cast<std::uint16_t>(zone));
    kesp::put_u16(p + 2, static_cast<std::uint16_t>(net));
    kesp::put_u16(p + 4, static_cast<std::uint16_t>(node));
    p[6] = static_cast<std::uint8_t>(list);
    p[7] = static_cast<std::uint8_t>(flags);
    return key;
}

// The same rule as the generator in btree_vs_sqlite.sh.
std::vector<Key> generated_keys() {
    std::vector<Key> keys;
    std::uint32_t offset = 0;
    for (unsigned zone = 1; zone <= 4; ++zone) {
        std::size_t quota = KEYS / 4;
        std::size_t made = 0;
        for (unsigned net = 100; made < quota; net += 1 + net % 3) {
            unsigned nodes = 1 + (net * 7 + zone * 13) % 50;
            for (unsigned node = 0; node < nodes && made < quota; ++node, ++made) {
                keys.push_back(make_key(zone, net, node, 0, 0, offset));
                offset += 40 + node % 23;
            }
        }
    }
    return keys;
}

const std::vector<Key>& bench_keys() {
    static const std::vector<Key> keys = [] {
        const char* csv = std::getenv("KESP_BENCH_KEYS");
        if (!csv) return generated_keys();
        std::vector<Key> read;
        std::ifstream in(csv);
        std::string line;
        while (std::getline(in, line)) {
            unsigned v[6] = {};
            if (std::sscanf(line.c_str(), "%u,%u,%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
                read.push_back(make_key(v[0], v[1], v[2], v[3], v[4], v[5]));
        }
        return read;
    }();
    return keys;
}

std::string scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("kesp_btree_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void build(const std::string& path) {
    std::filesystem::remove(path);
    kesp::IndexFile slot = kesp::b_open(path, 8, 2);
    for (const Key& key : bench_keys()) kesp::insert_key(slot, key.bytes.data(), key.offset, true);
    kesp::b_close(slot);
}

void BM_BuildIndex(benchmark::State& state) {
    std::string path = scratch("BUILD.IDX");
    for (auto _ : state) build(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * bench_keys().size()));
    state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

// 1,000,000 searches per iteration, for keys taken in the order given by `order`.
void run_finds(benchmark::State& state, const std::vector<std::size_t>& order) {
    std::string path = scratch("FIND.IDX");
    build(path);
    kesp::IndexFile slot = kesp::b_open(path, 8, 2);
    const std::vector<Key>& keys = bench_keys();
    std::uint32_t record = 0;
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < FINDS; ++i) {
            found += kesp::b_find(slot, keys[order[static_cast<std::size_t>(i) % order.size()]].bytes.data(), &record);
            benchmark::DoNotOptimize(record);
        }
    }
    kesp::b_close(slot);
    if (found != static_cast<std::int64_t>(state.iterations()) * FINDS) state.SkipWithError("a key was not found");
    state.counters["per_find"] = benchmark::Counter(static_cast<double>(FINDS),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Random keys over the whole index: its 350 pages fit the 1024-page cache, so only the
// first search to need a page reads it (from the operating system's cache).
void BM_FindRandom(benchmark::State& state) {
    std::vector<std::size_t> order(bench_keys().size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1991));
    run_finds(state, order);
}
BENCHMARK(BM_FindRandom)->Unit(benchmark::kMillisecond);

// Keys in nodelist order: neighbours in the file are neighbours in the tree.
void BM_FindNodelistOrder(benchmark::State& state) {
    std::vector<std::size_t> order(bench_keys().size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    run_finds(state, order);
}
BENCHMARK(BM_FindNodelistOrder)->Unit(benchmark::kMillisecond);

// A warm cache: random keys of one zone's first 1,000 nodes, whose pages all stay
// cached.
void BM_FindWarm(benchmark::State& state) {
    std::vector<std::size_t> order(1000);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1991));
    run_finds(state, order);
}
BENCHMARK(BM_FindWarm)->Unit(benchmark::kMillisecond);

} // namespace
