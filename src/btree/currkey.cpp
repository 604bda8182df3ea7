// The key under a slot's cursor.
#include "btree/btree_int.hpp"

namespace kesp {

void curr_key(IndexFile slot, void* key) {
    // Nothing to tell: a key that cannot be had leaves the buffer as it was (and a
    // damaged file marks the slot).
    FailureScope scope(nullptr);
    Tree tree;
    if (!open_tree(slot, tree) || !tree.sound) return;
    const IndexSlot& cursor = index_slots[slot];
    if (cursor.cursor_page == 0) return;
    Page node;
    if (!fetch_node(tree, cursor.cursor_page, node)) return;
    if (node_internal(node.data) || cursor.cursor_pos > node_count(node.data)) {
        damaged(tree);
        return;
    }
    if (cursor.cursor_pos >= 1) {
        std::memcpy(key, key_at(tree, node.data, cursor.cursor_pos - 1), tree.key_length);
        return;
    }
    // Position 0 names left_ptr: the record of the separator just before the leaf,
    // found going up until the subtree is not its parent's leftmost child.
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        std::uint32_t child = node.number;
        std::uint32_t parent = node_parent(node.data);
        if (parent == 0) return;
        if (!fetch_node(tree, parent, node)) return;
        int j = child_index(tree, node.data, child);
        if (j < 0) break;
        if (j > 0) {
            std::memcpy(key, key_at(tree, node.data, j - 1), tree.key_length);
            return;
        }
    }
    damaged(tree);
}

} // namespace kesp
