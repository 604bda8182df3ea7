// Node lookup: searching KESP_NL.IDX for an address, and the domain of its list.
#include "nodelist/node_index.hpp"

#include <cstring>

#include "host/bytes.hpp"
#include "host/files.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/guard.hpp"

namespace kesp {

bool node_index_open = false;
IndexFile node_index_slot = -1;
NodeRecord node_record;
std::int32_t node_line_offset = 0;
ZoneBitmap node_zone_bitmap{};
bool node_index_inspect_only = false;

namespace {

// The index files are there only when a compilation wrote them: one that cannot be
// opened (KESP_ZN.IDX removed, say) fails the lookup, and the age file goes with it, so
// that the next run compiles the lists afresh instead of failing in the same way.
// kespq, which only inspects, leaves it.
void drop_age_file() {
    if (!node_index_inspect_only) file_remove(index_file_path("KESP_NL.AGE"));
}

NodelistError cant_open_index(const std::string& path, const std::string& reason, const std::string& engine_box) {
    return {NODELIST_INDEX_UNUSABLE, "find_node: can't open: " + path + " (" + reason + ")", true, engine_box};
}

// Opens the node index and loads the zone bitmap.
NodelistError open_node_index() {
    const std::string index_path = index_file_path("KESP_NL.IDX");
    const std::string zone_path = index_file_path("KESP_ZN.IDX");

    // The lengths only matter when the file is missing: an empty index then answers
    // every lookup with "not listed".
    IndexError engine;
    const IndexFile slot = b_open(index_path, 0, 0, &engine);
    if (slot < 0) {
        if (engine.code == INDEX_NO_MEMORY) return {NODELIST_NO_MEMORY, engine.text, false, ""};
        const std::string reason = open_failure_text();
        drop_age_file();
        return cant_open_index(index_path, reason, engine.text);
    }

    HostFile zones;
    if (!file_open(zones, zone_path, OPEN_READ_OWN, SHARE_DENY_NONE)) {
        const std::string reason = open_failure_text();
        b_close(slot);
        drop_age_file();
        return cant_open_index(zone_path, reason, "");
    }
    node_zone_bitmap.fill(0);
    file_read(zones, node_zone_bitmap.data(), node_zone_bitmap.size());
    file_close(zones);

    node_index_slot = slot;
    node_index_open = true;
    return {};
}

} // namespace

void record_key(const NodeRecord& record, std::uint8_t key[8]) {
    put_u16(key, record.zone);
    put_u16(key + 2, record.net);
    put_u16(key + 4, record.node);
    key[6] = record.list_index;
    key[7] = record.flags;
}

NodeSearch search_node(const NetAddress& address) {
    NodeSearch result;
    if (!node_index_open) {
        result.error = open_node_index();
        if (result.error) return result;
    }

    std::uint8_t key[8];
    record_key(NodeRecord{address.zone, address.net, address.node, 0, 0}, key);
    std::uint32_t record = 0;
    IndexError engine;
    const int found = b_find(node_index_slot, key, &record, &engine);
    node_line_offset = static_cast<std::int32_t>(record);
    // A node index the engine found broken would answer every lookup with "not listed",
    // and every message would be returned as undeliverable. The search fails instead,
    // and the age file goes, so that the next run compiles the lists afresh.
    if (index_damaged(node_index_slot) && !node_index_inspect_only) {
        drop_age_file();
        result.error = {NODELIST_INDEX_UNUSABLE, "find_node: damaged index: " + index_file_path("KESP_NL.IDX"),
                        true, ""};
        return result;
    }
    result.engine_box = engine.text;
    if (found != 1) return result;

    curr_key(node_index_slot, key);
    node_record.zone = get_u16(key);
    node_record.net = get_u16(key + 2);
    node_record.node = get_u16(key + 4);
    node_record.list_index = key[6];
    node_record.flags = key[7];
    result.record = &node_record;
    return result;
}

std::optional<std::string> list_domain(std::uint8_t list_index) {
    if (list_index >= settings.nodelists.size()) return std::nullopt;
    return settings.nodelists[list_index].domain;
}

IndexError close_node_index() {
    IndexError engine;
    if (!node_index_open) return engine;
    node_index_open = false;
    b_close(node_index_slot, &engine);
    return engine;
}

void reset_nodelist_state() {
    close_node_index();
    node_index_slot = -1;
    node_record = NodeRecord{};
    node_line_offset = 0;
    node_zone_bitmap.fill(0);
    node_index_inspect_only = false;
    reset_compile_state();
    unknown_dest_returns_suspended = false;
}

} // namespace kesp
