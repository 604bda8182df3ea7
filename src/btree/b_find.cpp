// Searching: within a node, down the tree, the walk back to the first of equal keys,
// and the record pointer and cursor position of a search result.
#include "btree/btree_int.hpp"

namespace kesp {

namespace {

// From pointer `j` of internal node `page` down to a leaf, through left_ptr pointers
// (or, `rightmost`, through last pointers). *leaf gets the leaf's page, which stays
// pinned in `node`.
int descend(Tree& tree, std::uint32_t page, int j, bool rightmost, Page& node) {
    if (!fetch_node(tree, page, node)) return OUT_FAILED;
    if (!node_internal(node.data)) return damaged(tree), OUT_FAILED;
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        std::uint32_t from = node.number;
        if (!fetch_node(tree, get_ptr(tree, node.data, j), node)) return OUT_FAILED;
        if (node_parent(node.data) != from) return damaged(tree), OUT_FAILED;
        if (!node_internal(node.data)) return OUT_DONE;
        j = rightmost ? node_count(node.data) : 0;
    }
    return damaged(tree), OUT_FAILED;
}

// In-order predecessor of the key at *place; `node` holds place->page pinned on
// entry and the new place's page on OUT_DONE. OUT_NONE at the first key of the tree.
int step_prev(Tree& tree, Place* place, Page& node) {
    if (node_internal(node.data)) {
        int r = descend(tree, place->page, place->index, true, node);
        if (r != OUT_DONE) return r;
        *place = Place{node.number, node_count(node.data) - 1};
        return OUT_DONE;
    }
    if (place->index > 0) {
        --place->index;
        return OUT_DONE;
    }
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        std::uint32_t child = node.number;
        std::uint32_t parent = node_parent(node.data);
        if (parent == 0 || node_prev(node.data) == 0) return OUT_NONE;
        if (!fetch_node(tree, parent, node)) return OUT_FAILED;
        int j = child_index(tree, node.data, child);
        if (j < 0) return damaged(tree), OUT_FAILED;
        if (j > 0) {
            *place = Place{parent, j - 1};
            return OUT_DONE;
        }
    }
    return damaged(tree), OUT_FAILED;
}

// From a key found anywhere among equal keys back to the first of them.
int first_equal(Tree& tree, const std::uint8_t* key, Place* place) {
    Page node;
    if (!fetch_node(tree, place->page, node)) return OUT_FAILED;
    // A sound tree holds fewer keys than its pages have room for; a walk that takes
    // more steps is going round a damaged file.
    std::uint64_t steps = static_cast<std::uint64_t>(index_slots[tree.slot].page_bound) *
                          static_cast<std::uint64_t>(tree.max_keys);
    for (;;) {
        Place before = *place;
        int r = step_prev(tree, &before, node);
        if (r == OUT_FAILED) return OUT_FAILED;
        if (r == OUT_NONE) return OUT_DONE;
        if (compare_keys(tree, key_at(tree, node.data, before.index), key) != 0) return OUT_DONE;
        *place = before;
        if (steps-- == 0) return damaged(tree), OUT_FAILED;
    }
}

} // namespace

int node_search(const Tree& tree, std::uint8_t* node, const std::uint8_t* key, bool* found) {
    int lo = 0;
    int hi = node_count(node) - 1;
    *found = false;
    if (tree.number_keys) {
        // The first key not below the one wanted, halving without a branch to guess
        // (node keys in list order leave a guess right half the time): in a node in
        // order that is the equal key when there is one, else the insertion point.
        const std::uint64_t wanted = search_number(tree, key);
        const int count = hi + 1;
        if (count <= 0) return 0;
        int base = 0;
        for (int n = count; n > 1;) {
            const int half = n / 2;
            base = key_number(tree, key_at(tree, node, base + half)) < wanted ? base + half : base;
            n -= half;
        }
        const std::uint64_t there = key_number(tree, key_at(tree, node, base));
        const int at = base + (there < wanted ? 1 : 0);
        *found = at < count && key_number(tree, key_at(tree, node, at)) == wanted;
        return at;
    }
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = compare_keys(tree, key, key_at(tree, node, mid));
        if (c > 0) {
            lo = mid + 1;
        } else if (c == 0) {
            *found = true;
            return mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int child_index(const Tree& tree, std::uint8_t* node, std::uint32_t child) {
    int count = node_count(node);
    for (int j = 0; j <= count; ++j)
        if (get_ptr(tree, node, j) == child) return j;
    return -1;
}

int tree_search(Tree& tree, const std::uint8_t* key, Place* place, Page& node, LeafRange* range) {
    std::uint32_t page = tree.root();
    std::uint32_t parent = 0;
    if (range) range->has_low = range->has_high = false;
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        if (!fetch_node(tree, page, node)) return OUT_FAILED;
        if (node_parent(node.data) != parent) return damaged(tree), OUT_FAILED;
        bool found = false;
        int i = node_search(tree, node.data, key, &found);
        *place = Place{page, i};
        if (found) {
            node.release();
            return first_equal(tree, key, place) == OUT_DONE ? OUT_DONE : OUT_FAILED;
        }
        if (!node_internal(node.data)) return OUT_NONE;
        if (range) {
            // The separators around the pointer taken; those of a deeper node lie
            // closer.
            if (i > 0) {
                std::memcpy(range->low, key_at(tree, node.data, i - 1), tree.key_length);
                range->has_low = true;
            }
            if (i < node_count(node.data)) {
                std::memcpy(range->high, key_at(tree, node.data, i), tree.key_length);
                range->has_high = true;
            }
        }
        parent = page;
        page = get_ptr(tree, node.data, i);
    }
    return damaged(tree), OUT_FAILED;
}

int leftmost_leaf(Tree& tree, std::uint32_t page, int j, std::uint32_t* leaf) {
    Page node;
    int r = descend(tree, page, j, false, node);
    if (r == OUT_DONE) *leaf = node.number;
    return r;
}

int b_find(IndexFile slot, const void* key, std::uint32_t* record, IndexError* error) {
    FailureScope scope(error);
    Tree tree;
    if (!open_tree(slot, tree)) return 0;
    *record = 0;
    if (!tree.sound) {
        note_failure(INDEX_DAMAGED);
        return 0;
    }
    if (tree.root() == 0) return 0;
    Place place;
    Page node;
    int found = tree_search(tree, static_cast<const std::uint8_t*>(key), &place, node);
    if (found == OUT_FAILED) return 0;

    std::uint32_t leaf = place.page;
    int pos = place.index + 1;
    // Not found: the search left the leaf pinned.
    if (!(found == OUT_NONE && node.data && node.number == leaf) && !fetch_node(tree, leaf, node)) return 0;
    if (found == OUT_DONE && node_internal(node.data)) {
        if (descend(tree, place.page, place.index + 1, false, node) != OUT_DONE) return 0;
        leaf = node.number;
        pos = 0;
    }
    if (pos == node_count(node.data) + 1) {
        // Beyond the leaf's last key: the first greater key is the separator before
        // the next leaf, whose record pointer is that leaf's left_ptr.
        std::uint32_t next = node_next(node.data);
        if (next == 0) {
            leaf = 0;
            pos = 0;
        } else {
            if (!fetch_node(tree, next, node)) return 0;
            if (node_internal(node.data) || node_prev(node.data) != leaf) return damaged(tree), 0;
            leaf = next;
            pos = 0;
        }
    }
    if (leaf != 0) *record = get_ptr(tree, node.data, pos);
    index_slots[slot].cursor_page = leaf;
    index_slots[slot].cursor_pos = static_cast<std::uint16_t>(pos);
    return found == OUT_DONE ? 1 : 0;
}

} // namespace kesp
