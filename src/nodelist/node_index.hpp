// Node lookup in the compiled nodelist (the own-address tests: nodelist/ownaddr.hpp).
//
// KESP_NL.IDX key (NodeRecord), 8 bytes, little-endian:
//   offset size field
//   0      2    zone        0xFFFF for a point of one of the system's own boss nodes
//   2      2    net         zone number for a Zone line, region number for a Region line
//   4      2    node        0 for Zone, Region and Host lines; the point for an own point
//   6      1    list_index  statement (0-based, configuration order) whose file held the line
//   7      1    flags       bit 0 NODE_DOWN_HOLD
// Only zone, net and node are compared (tail length 2). The record pointer is the byte
// offset of the node's line in its list file.
//
// KESP_ZN.IDX, exactly 32 bytes: a bitmap of the zones declared by Zone lines of the
// nodelists. Zone z sets bit (z mod 8) of byte (z mod 256) div 8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "btree/btree.hpp"
#include "config/settings.hpp"
#include "nodelist/nodelist.hpp"

namespace kesp {

constexpr std::uint8_t NODE_DOWN_HOLD = 0x01;

using ZoneBitmap = std::array<std::uint8_t, 32>;

struct NodeRecord {
    std::uint16_t zone = 0;
    std::uint16_t net = 0;
    std::uint16_t node = 0;
    std::uint8_t list_index = 0;
    std::uint8_t flags = 0;
};

// Lookup state, shared with the nodelist compiler and the exit clean-up.
extern bool node_index_open;
extern IndexFile node_index_slot;
extern NodeRecord node_record;
extern std::int32_t node_line_offset;
// A damaged or unopenable node index fails the search and removes the age file, so
// that the next run compiles the lists again. A tool that only inspects sets this:
// the index folder is then left alone, and a damaged index answers "not listed"
// (index_damaged() tells).
extern bool node_index_inspect_only;
// The content of KESP_ZN.IDX, loaded with the index. Never used as a filter: own
// points (zone 0xFFFF) and nodes of a segment without a Zone line have no bit.
extern ZoneBitmap node_zone_bitmap;

// The 8-byte KESP_NL.IDX key of `record`, laid out as above. A lookup passes list index
// and flags as 0: only zone, net and node are compared.
void record_key(const NodeRecord& record, std::uint8_t key[8]);

// The answer of a search of the node index.
struct NodeSearch {
    const NodeRecord* record = nullptr;   // the node's record, nullptr when not listed
    // Set when the index can be neither opened nor searched: "find_node: can't open:
    // <path> (<host path>: <reason>)" (KESP_NL.IDX or KESP_ZN.IDX), "find_node: damaged
    // index: <path>". The age file is gone then.
    NodelistError error;
    // The index engine's words when a page could not be had ("" for none); the node
    // then counts as not listed.
    std::string engine_box;
};

// Searches the index for the node of `address` (its point plays no part); the record
// stays valid until the next successful search, node_line_offset is set by every one.
// Opens the index lazily.
NodeSearch search_node(const NetAddress& address);
// The domain of list statement `list_index` (a NodeRecord's), none when it has none.
std::optional<std::string> list_domain(std::uint8_t list_index);

// Closes the node index when it is open (exit clean-up, rebuild), which writes its
// cached pages; the engine's failure when it could not write them back.
IndexError close_node_index();

// The nodelist module's state as at start: the node index closed, no record found yet,
// lookups free to remove the age file, nothing compiled, no test hook, unknown-
// destination returns not suspended.
void reset_nodelist_state();

} // namespace kesp
