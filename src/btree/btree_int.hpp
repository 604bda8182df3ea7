// State shared by the modules of the index engine (not for use outside src/btree/).
//
// The page cache. CACHE_PAGES entries (fewer when a test asks for a small cache), each
// with a 2048-byte buffer (all of them in one block allocated once by init_b),
// a (handle, page) identity, a dirty flag and a state; a free or released entry is
// linked into the list of its state, a pinned one is only counted:
//
//   STATE     LIST      HOLDS                               LEAVES BY
//   free      free      no page (handle 0, page 0, clean)   get_page / put_page
//   pinned    (none)    a page an operation is working on   release_page -> released
//   released  released  a cached page not in use, oldest    get_page -> pinned,
//                       release at the head                 lru -> pinned/released,
//                                                           flush_cache -> free
//
// Invariants:
//   1. Every entry is in exactly one state; the released list holds every entry that
//      caches a page not pinned, the free list every entry without a page.
//   2. A (handle, page) pair is cached in at most one entry. get_page and put_page
//      refuse a page that is pinned (two copies of one page would overwrite each
//      other on write-back), which also stops a damaged file that names a page twice
//      on one path.
//   3. A dirty page reaches its file only when lru evicts it or flush_cache walks
//      over it; a failed write leaves it cached and dirty.
//   4. Between public operations nothing is pinned: every operation holds its pages
//      through Page guards, which release them on every path out.
//   5. After b_close no entry carries the closed file's handle, so a handle number
//      can be handed out again.
#pragma once

#include "btree/btree.hpp"
#include "host/bytes.hpp"
#include "host/files.hpp"

#include <cstdint>
#include <cstring>

namespace kesp {

// Header page fields.
constexpr int H_ROOT = 0;
constexpr int H_KEY_LENGTH = 4;
constexpr int H_TAIL_LENGTH = 6;
constexpr int H_MAX_KEYS = 8;
constexpr int H_FREE_PAGES = 10;
constexpr int H_NEXT_PAGE = 14;
constexpr int H_FIRST_LEAF = 20;
constexpr int H_LAST_LEAF = 24;
constexpr int H_END = 28;

// Node page fields.
constexpr int N_INTERNAL = 0;
constexpr int N_PARENT = 2;
constexpr int N_PREV = 6;
constexpr int N_NEXT = 10;
constexpr int N_COUNT = 14;
constexpr int N_LEFT_PTR = 16;
constexpr int N_ENTRIES = 20;

constexpr int ENTRY_ROOM = 2027;   // PAGE_SIZE - N_ENTRIES - 1
// Deeper than any tree of 2^32 pages whose nodes hold one key or more.
constexpr int MAX_DEPTH = 40;
constexpr int SLOT_COUNT = 2;
// Files the engine may hold open: the two slots, with room to spare for b_build.
constexpr int HANDLE_COUNT = 4;

inline int max_keys_for(int key_length) { return ENTRY_ROOM / (key_length + 4); }

// The keys between which the keys of one leaf lie, as a descent to it found them: the
// nearest separators on its left and its right in the nodes above it (none at the
// ends of the tree).
struct LeafRange {
    bool has_low = false;
    bool has_high = false;
    std::uint8_t low[MAX_KEY_LENGTH];
    std::uint8_t high[MAX_KEY_LENGTH];
};

// One slot of the open-index table.
struct IndexSlot {
    int handle = 0;                  // 0: slot free
    std::uint32_t cursor_page = 0;   // 0: no cursor
    std::uint16_t cursor_pos = 0;
    bool damaged = false;
    // Pages that can hold a node: those the file had when opened, and those handed
    // out since. Any page at or beyond is damage, whatever next_page says.
    std::uint32_t page_bound = 2;
    // The leaf the last insertion went into, with its range, while no split or evening
    // has changed the separators since: a key strictly inside the range belongs to that
    // leaf, so the next insertion need not descend from the root (lists come mostly in
    // key order). 0: none.
    std::uint32_t finger_page = 0;
    LeafRange finger_range;
};

extern IndexSlot index_slots[SLOT_COUNT];
extern int current_handle;

// --- failures (b_open.cpp) -------------------------------------------------------
// Notes why the running public operation fails; the first failure noted is the one its
// caller gets (a page that could not be written back, say, before the operation gives
// up for want of that page).
void note_failure(IndexFailure code, std::string text = {});
// One public operation's failures: the outermost scope starts with none noted and
// hands the one noted to the caller's IndexError (when given) as it ends; a public
// operation called by another (b_open creating the file through b_build) only adds.
class FailureScope {
public:
    explicit FailureScope(IndexError* out);
    ~FailureScope();
    FailureScope(const FailureScope&) = delete;
    FailureScope& operator=(const FailureScope&) = delete;
    // Whether a failure has been noted in the operation so far.
    bool failed() const;

private:
    IndexError* out_;
};

// --- cache.cpp -----------------------------------------------------------------
// The engine's open files, by handle (1 to HANDLE_COUNT).
int add_handle(HostFile&& file);       // 0 when the table is full
HostFile* handle_file(int handle);
void close_handle(int handle);

// Pins the page: the number of its cache entry, PIN_BUSY when the page is already
// pinned, PIN_FAILED when no entry can be had (lru could not write back).
constexpr int PIN_FAILED = -1;
constexpr int PIN_BUSY = -2;
int pin_page(int handle, std::uint32_t page);
std::uint8_t* entry_buffer(int entry);
// Releases a pinned entry, dirty from now on if `dirty`.
void unpin_entry(int entry, bool dirty);
// The same by page: the page's buffer, pinned, or nullptr (already pinned, or no
// entry to be had); the release of a pinned page.
std::uint8_t* get_page(int handle, std::uint32_t page);
void release_page(int handle, std::uint32_t page, bool dirty);
// false when the page is pinned or no entry can be had.
bool put_page(int handle, std::uint32_t page, const std::uint8_t* image);
// Writes back and frees the released pages of `handle` (0: all), the dirty ones in the
// order of their pages, a run of consecutive pages with one write; false when a write
// was short: the writes stop there, and the pages not written stay cached and dirty.
bool flush_pages(int handle);
// Frees every entry of `handle` without writing it.
void drop_pages(int handle);
bool page_pinned(int handle, std::uint32_t page);
int pinned_count();
// Uses only `pages` entries (1 to CACHE_PAGES) from the next init_b on, so that tests
// can make a small cache evict; false while any page is cached.
bool set_cache_pages(int pages);
// The cache and the file table as at start, once every slot is closed: a file still
// held (a b_build handle no slot took over) written back and closed, the full cache
// size, the free list laid anew by the next init_b (part of reset_btree_state).
void reset_cache_state();

// A pinned page of the current file, released (with its dirty flag) when the guard
// goes out of scope. It keeps the page's cache entry, so that the release takes no
// lookup.
struct Page {
    std::uint32_t number = 0;
    std::uint8_t* data = nullptr;
    int entry = -1;
    bool dirty = false;

    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { release(); }
    // Pins `page` of the current file (the guard released first): PIN_FAILED,
    // PIN_BUSY or the entry, as pin_page.
    int pin(std::uint32_t page) {
        release();
        const int e = pin_page(current_handle, page);
        if (e < 0) return e;
        number = page;
        entry = e;
        data = entry_buffer(e);
        dirty = false;
        return e;
    }
    void release() {
        if (data) unpin_entry(entry, dirty);
        data = nullptr;
        entry = -1;
    }
};

// --- b_open.cpp ----------------------------------------------------------------
// The open tree of one operation: the slot, its header pinned, the lengths.
struct Tree {
    int slot = 0;
    Page header;
    int key_length = 0;
    int cmp_length = 0;
    int max_keys = 0;
    int entry_size = 0;
    // Keys compared over 1 to 8 bytes, with room for 8 bytes in every entry (a key of
    // 4 bytes or more): node_search compares them as numbers (key_number).
    bool number_keys = false;
    std::uint64_t number_mask = 0;
    bool sound = false;   // header_sound(); the lengths are set only when true

    std::uint32_t root() const { return get_u32(header.data + H_ROOT); }
    std::uint32_t next_page() const { return get_u32(header.data + H_NEXT_PAGE); }
};

// Header fields consistent with each other and with the pages that exist.
bool header_sound(const std::uint8_t* header, std::uint32_t page_bound);
// Starts an operation on an open slot: sets the current handle, pins the header and
// checks it (an unsound header marks the slot damaged). false for a bad or closed
// slot, or when the header cannot be read.
bool open_tree(IndexFile slot, Tree& tree);
// Marks the operation's slot damaged (noting INDEX_DAMAGED); returns false for use in
// `return` chains.
bool damaged(Tree& tree);
// Pins node `page`, checked: page number in range, not pinned, internal 0 or 1,
// 1 <= count < max_keys. false (slot marked damaged where the file is at fault).
bool fetch_node(Tree& tree, std::uint32_t page, Page& node);

// --- node layout ---------------------------------------------------------------
inline int node_count(const std::uint8_t* node) { return get_u16(node + N_COUNT); }
inline bool node_internal(const std::uint8_t* node) { return get_u16(node + N_INTERNAL) != 0; }
inline std::uint32_t node_parent(const std::uint8_t* node) { return get_u32(node + N_PARENT); }
inline std::uint32_t node_prev(const std::uint8_t* node) { return get_u32(node + N_PREV); }
inline std::uint32_t node_next(const std::uint8_t* node) { return get_u32(node + N_NEXT); }
// Pointer j: 0 is left_ptr, j >= 1 the pointer after key j - 1.
inline std::uint8_t* ptr_at(const Tree& tree, std::uint8_t* node, int j) {
    return node + N_LEFT_PTR + j * tree.entry_size;
}
inline std::uint32_t get_ptr(const Tree& tree, std::uint8_t* node, int j) {
    return get_u32(ptr_at(tree, node, j));
}
inline std::uint8_t* key_at(const Tree& tree, std::uint8_t* node, int i) {
    return node + N_ENTRIES + i * tree.entry_size;
}
// Node keys compare over 6 bytes: a loop beats a call to memcmp for keys that short.
inline int compare_keys(const Tree& tree, const std::uint8_t* a, const std::uint8_t* b) {
    if (tree.cmp_length > 16) return std::memcmp(a, b, tree.cmp_length);
    for (int i = 0; i < tree.cmp_length; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}
// The first 8 bytes at `p` as one big-endian number, masked to the compared bytes:
// two keys of a tree with number_keys compare as these numbers do.
inline std::uint64_t key_number(const Tree& tree, const std::uint8_t* p) {
    const std::uint64_t v = static_cast<std::uint64_t>(p[0]) << 56 | static_cast<std::uint64_t>(p[1]) << 48 |
                            static_cast<std::uint64_t>(p[2]) << 40 | static_cast<std::uint64_t>(p[3]) << 32 |
                            static_cast<std::uint64_t>(p[4]) << 24 | static_cast<std::uint64_t>(p[5]) << 16 |
                            static_cast<std::uint64_t>(p[6]) << 8 | static_cast<std::uint64_t>(p[7]);
    return v & tree.number_mask;
}
// The same for a key given by a caller, which holds key_length bytes: a shorter one
// is read through a copy.
inline std::uint64_t search_number(const Tree& tree, const std::uint8_t* key) {
    if (tree.key_length >= 8) return key_number(tree, key);
    std::uint8_t padded[8] = {};
    std::memcpy(padded, key, static_cast<std::size_t>(tree.key_length));
    return key_number(tree, padded);
}
// Zeroes the node from entry `count` to the end of the page.
inline void zero_after(const Tree& tree, std::uint8_t* node, int count) {
    std::uint8_t* from = key_at(tree, node, count);
    std::memset(from, 0, PAGE_SIZE - (from - node));
}

// --- b_find.cpp ----------------------------------------------------------------
// A key in a node (index 0 to count - 1), or an insertion point in a leaf.
struct Place {
    std::uint32_t page = 0;
    int index = 0;
};

enum Outcome { OUT_NONE = 0, OUT_DONE = 1, OUT_FAILED = -1 };

// Bisection over a node's keys: the index of a key equal to `key` (*found set), or
// the insertion point: the first greater key, or count.
int node_search(const Tree& tree, std::uint8_t* node, const std::uint8_t* key, bool* found);
// Index j with pointer j of `node` equal to `child`, or -1.
int child_index(const Tree& tree, std::uint8_t* node, std::uint32_t child);
// Tree search with the duplicate walk: OUT_DONE with *place on the first equal key,
// OUT_NONE with *place on the leaf's insertion point, OUT_FAILED. On OUT_NONE `node`
// holds the leaf pinned, and `range` (when given) gets the leaf's range.
int tree_search(Tree& tree, const std::uint8_t* key, Place* place, Page& node, LeafRange* range = nullptr);
// Descends from `page` through pointer `j` of that node and then through left_ptr
// pointers down to a leaf.
int leftmost_leaf(Tree& tree, std::uint32_t page, int j, std::uint32_t* leaf);

// --- b_insert.cpp --------------------------------------------------------------
// A page for a new node (free chain first, else next_page).
bool alloc_page(Tree& tree, std::uint32_t* page);
// Sets `parent` of the children under pointers first..last of `node` to `page`
// (after a split or an evening has moved them there).
bool reparent(Tree& tree, std::uint8_t* node, std::uint32_t page, int first, int last);

// --- b_even.cpp ----------------------------------------------------------------
// Evens the pinned neighbours `left` and `right` under their common parent; moves
// the slot's cursor with the keys. false when the parent does not match them.
bool b_even(Tree& tree, Page& left, Page& right);

// --- b_build.cpp ---------------------------------------------------------------
// Checks the lengths a new file is made with.
bool lengths_allowed(int key_length, int tail_length);
// Sets up the cache on its first use (init_b without a scope of its own).
bool cache_setup();

} // namespace kesp
