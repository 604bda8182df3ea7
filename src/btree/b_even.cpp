// Evening two neighbouring nodes under one parent: keys pass through the separator in
// the parent until both hold half of their total.
#include "btree/btree_int.hpp"

namespace kesp {

bool b_even(Tree& tree, Page& left, Page& right) {
    std::uint8_t* l = left.data;
    std::uint8_t* r = right.data;
    int l_count = node_count(l);
    int r_count = node_count(r);
    int new_l = (l_count + r_count) / 2;
    int new_r = l_count + r_count - new_l;
    if (new_l == l_count) return true;

    Page parent;
    if (!fetch_node(tree, node_parent(l), parent)) return false;
    std::uint8_t* p = parent.data;
    int j = child_index(tree, p, left.number);
    if (j < 0 || j >= node_count(p) || get_ptr(tree, p, j + 1) != right.number ||
        node_internal(l) != node_internal(r))
        return damaged(tree);
    std::uint8_t* separator = key_at(tree, p, j);
    const int e = tree.entry_size;
    const int key_length = tree.key_length;
    IndexSlot& slot = index_slots[tree.slot];
    int moved_first = 0;
    int moved_last = -1;
    Page* moved_to = nullptr;

    if (l_count < r_count) {
        // S and R's first k entries go to the end of L; R's key k becomes S.
        int k = r_count - new_r - 1;
        std::uint8_t* at = key_at(tree, l, l_count);
        std::memcpy(at, separator, key_length);
        std::memcpy(at + key_length, ptr_at(tree, r, 0), 4);
        std::memcpy(key_at(tree, l, l_count + 1), key_at(tree, r, 0), k * e);
        std::memcpy(separator, key_at(tree, r, k), key_length);
        std::memmove(ptr_at(tree, r, 0), ptr_at(tree, r, k + 1), 4 + new_r * e);
        zero_after(tree, r, new_r);
        moved_first = l_count + 1;
        moved_last = new_l;
        moved_to = &left;
        if (slot.cursor_page == right.number) {
            if (slot.cursor_pos <= k) {
                slot.cursor_page = left.number;
                slot.cursor_pos = static_cast<std::uint16_t>(slot.cursor_pos + l_count + 1);
            } else {
                slot.cursor_pos = static_cast<std::uint16_t>(slot.cursor_pos - (k + 1));
            }
        }
    } else {
        // R makes room for d entries: L's last d - 1 entries, then S; L's key new_l
        // becomes S, the pointer after it R's left_ptr.
        int d = l_count - new_l;
        int k = d - 1;
        std::memmove(ptr_at(tree, r, d), ptr_at(tree, r, 0), 4 + r_count * e);
        std::memcpy(key_at(tree, r, k), separator, key_length);
        std::memcpy(ptr_at(tree, r, 0), ptr_at(tree, l, new_l + 1), 4 + k * e);
        std::memcpy(separator, key_at(tree, l, new_l), key_length);
        zero_after(tree, l, new_l);
        moved_first = 0;
        moved_last = k;
        moved_to = &right;
        if (slot.cursor_page == left.number && slot.cursor_pos > new_l) {
            slot.cursor_page = right.number;
            slot.cursor_pos = static_cast<std::uint16_t>(slot.cursor_pos - (new_l + 1));
        } else if (slot.cursor_page == right.number) {
            slot.cursor_pos = static_cast<std::uint16_t>(slot.cursor_pos + d);
        }
    }
    put_u16(l + N_COUNT, static_cast<std::uint16_t>(new_l));
    put_u16(r + N_COUNT, static_cast<std::uint16_t>(new_r));
    left.dirty = right.dirty = parent.dirty = true;
    if (node_internal(l))
        return reparent(tree, moved_to->data, moved_to->number, moved_first, moved_last);
    return true;
}

} // namespace kesp
