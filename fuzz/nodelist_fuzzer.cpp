// The nodelist compiler on a fuzzed list file: the input (after its first byte) is
// written as the one list of a node, the index files are removed, and
// compile_nodelist rebuilds them, reading the file through compile_list. The first
// byte picks nodelist (even) or pointlist (odd).
//
// Afterwards the node index must pass the index checker, hold its keys in order
// without duplicates (in byte order over zone, net and node), each with a record pointer inside the list file, and every
// key must be found again by search_node; KESP_ZN.IDX is 32 bytes. The compilation
// itself must end without an error (the folders are sound).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "btree/btree.hpp"
#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"

namespace fs = std::filesystem;

namespace {

fs::path root;

void set_up() {
    std::random_device random;
    root = fs::temp_directory_path() / ("kesp_nodelist_fuzz." + std::to_string(random()));
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    });
    fs::create_directories(root / "INDEX");
    fs::create_directories(root / "NODELIST");
    ::setenv("KESP_DRIVE_C", root.c_str(), 1);
    kesp::settings = kesp::Settings{};
    kesp::settings.akas = {{2, 280, 1, 0}, {2, 280, 2, 0}, {1, 100, 1, 0}};
    kesp::settings.index_path = "C:\\INDEX";
    if (!kesp::allocate_message_buffer()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (root.empty()) set_up();
    if (size == 0) return 0;
    const fs::path list = root / "NODELIST" / "LIST.TXT";
    {
        std::ofstream out(list, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    }
    for (const char* name : {"KESP_NL.IDX", "KESP_ZN.IDX", "KESP_NL.AGE"})
        fs::remove(root / "INDEX" / name);

    kesp::NodelistSpec spec;
    spec.name = "C:\\NODELIST\\LIST.TXT";
    spec.kind = data[0] & 1;
    if (spec.kind == 0) spec.domain = "fuzznet";
    kesp::settings.nodelists = {spec};
    kesp::settings.has_pointlist = spec.kind == 1;
    kesp::close_node_index();
    if (kesp::resolve_list_file(kesp::settings.nodelists[0])) std::abort();
    if (kesp::compile_nodelist().error) std::abort();

    std::string report;
    std::vector<kesp::IndexEntry> entries;
    if (!kesp::check_index("C:\\INDEX\\KESP_NL.IDX", &report, &entries)) std::abort();
    if (fs::file_size(root / "INDEX" / "KESP_ZN.IDX") != 32) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto* key = reinterpret_cast<const std::uint8_t*>(entries[i].key.data());
        if (entries[i].key.size() != 8 || entries[i].record >= size - 1) std::abort();
        // Keys compare as bytes over zone, net and node; insertion is unique.
        if (i > 0 && entries[i - 1].key.compare(0, 6, entries[i].key, 0, 6) >= 0) std::abort();
        kesp::NetAddress address{kesp::get_u16(key), kesp::get_u16(key + 2),
                                 kesp::get_u16(key + 4), 0};
        const kesp::NodeSearch search = kesp::search_node(address);
        if (search.error) std::abort();
        const kesp::NodeRecord* found = search.record;
        if (!found || found->list_index != 0 || (found->flags & ~kesp::NODE_DOWN_HOLD) != 0)
            std::abort();
    }
    return 0;
}
