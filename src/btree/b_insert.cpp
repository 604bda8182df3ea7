// Insertion: a key goes into its leaf; a node brought to max_keys is evened with a
// neighbour that has room, or split, its middle key going up into the parent (a new
// root when there is none).
#include "btree/btree_int.hpp"

#include <algorithm>
#include <memory>
#include <new>

namespace kesp {

namespace {

// A zeroed page image for a new node; nullptr (INDEX_NO_MEMORY noted) when memory is out.
std::unique_ptr<std::uint8_t[]> new_node_buffer() {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[PAGE_SIZE]());
    if (!buffer) note_failure(INDEX_NO_MEMORY, "insert_key: can't create new node");
    return buffer;
}

// Makes room at entry `index` of a node and writes (key, pointer after it) there.
void put_entry(const Tree& tree, std::uint8_t* node, int index, const std::uint8_t* key,
               std::uint32_t pointer) {
    int count = node_count(node);
    std::uint8_t* at = key_at(tree, node, index);
    std::memmove(at + tree.entry_size, at, static_cast<std::size_t>(count - index) * tree.entry_size);
    std::memcpy(at, key, tree.key_length);
    put_u32(at + tree.key_length, pointer);
    put_u16(node + N_COUNT, static_cast<std::uint16_t>(count + 1));
}

// Evens a full node with its left, else its right neighbour, when that one has room
// and the same parent: OUT_DONE evened, OUT_NONE neither could take keys.
int even_with_neighbour(Tree& tree, Page& node) {
    std::uint32_t parent = node_parent(node.data);
    std::uint32_t prev = node_prev(node.data);
    std::uint32_t next = node_next(node.data);
    Page other;
    if (prev != 0) {
        if (!fetch_node(tree, prev, other)) return OUT_FAILED;
        if (node_count(other.data) < tree.max_keys - 1 && node_parent(other.data) == parent)
            return b_even(tree, other, node) ? OUT_DONE : OUT_FAILED;
        other.release();
    }
    if (next != 0) {
        if (!fetch_node(tree, next, other)) return OUT_FAILED;
        if (node_count(other.data) < tree.max_keys - 1 && node_parent(other.data) == parent)
            return b_even(tree, node, other) ? OUT_DONE : OUT_FAILED;
    }
    return OUT_NONE;
}

// The leaf and entry where a new key goes, from the tree search.
bool insertion_leaf(Tree& tree, int found, Place* place) {
    if (found != OUT_DONE) return true;
    Page node;
    if (!fetch_node(tree, place->page, node)) return false;
    if (!node_internal(node.data)) return true;
    // Equal to a key held in an internal node: the start of the leftmost leaf of the
    // subtree to its right.
    node.release();
    std::uint32_t leaf = 0;
    if (leftmost_leaf(tree, place->page, place->index + 1, &leaf) != OUT_DONE) return false;
    *place = Place{leaf, 0};
    return true;
}

// How `key` orders against another key of the tree: -1 before it, 0 equal, 1 after it.
int key_order(const Tree& tree, const std::uint8_t* key, std::uint64_t key_as_number, const std::uint8_t* other) {
    if (!tree.number_keys) return compare_keys(tree, key, other);
    const std::uint64_t there = key_number(tree, other);
    return key_as_number < there ? -1 : key_as_number > there ? 1 : 0;
}

// Whether `key` lies strictly inside the range of the slot's finger leaf.
bool inside_finger_range(const Tree& tree, const std::uint8_t* key, std::uint64_t key_as_number) {
    const LeafRange& range = index_slots[tree.slot].finger_range;
    if (range.has_low && key_order(tree, key, key_as_number, range.low) <= 0) return false;
    if (range.has_high && key_order(tree, key, key_as_number, range.high) >= 0) return false;
    return true;
}

// The insertion point of a key strictly inside the range of the slot's finger leaf,
// found in that leaf alone: true with `node` holding the leaf pinned. false when the
// key is not inside the range or is already in the leaf (the tree search then takes
// over, as it does for equal keys), or when the leaf cannot be had (*failed set).
bool finger_place(Tree& tree, const std::uint8_t* key, Place* place, Page& node, bool* failed) {
    const IndexSlot& slot = index_slots[tree.slot];
    if (slot.finger_page == 0) return false;
    const std::uint64_t wanted = tree.number_keys ? search_number(tree, key) : 0;
    auto order = [&](const std::uint8_t* other) { return key_order(tree, key, wanted, other); };
    if (!inside_finger_range(tree, key, wanted)) return false;
    if (!fetch_node(tree, slot.finger_page, node)) {
        *failed = true;
        return false;
    }
    // Keys in list order mostly go right after the one before them, where the cursor
    // stands: the key between its neighbours there is put there, as the search would.
    const int count = node_count(node.data);
    const int after = slot.cursor_page == slot.finger_page ? slot.cursor_pos : -1;
    if (after >= 0 && after <= count &&
        (after == 0 || order(key_at(tree, node.data, after - 1)) > 0) &&
        (after == count || order(key_at(tree, node.data, after)) < 0)) {
        *place = Place{node.number, after};
        return true;
    }
    bool found = false;
    const int i = node_search(tree, node.data, key, &found);
    if (found) {
        node.release();
        return false;
    }
    *place = Place{node.number, i};
    return true;
}

int insert_first(Tree& tree, const std::uint8_t* key, std::uint32_t record) {
    std::uint32_t page = 0;
    if (!alloc_page(tree, &page)) return -1;
    auto buffer = new_node_buffer();
    if (!buffer) return -1;
    put_entry(tree, buffer.get(), 0, key, record);
    if (!put_page(current_handle, page, buffer.get())) return -1;
    std::uint8_t* header = tree.header.data;
    put_u32(header + H_ROOT, page);
    put_u32(header + H_FIRST_LEAF, page);
    put_u32(header + H_LAST_LEAF, page);
    index_slots[tree.slot].cursor_page = page;
    index_slots[tree.slot].cursor_pos = 1;
    tree.header.dirty = true;
    return 1;
}

} // namespace

bool alloc_page(Tree& tree, std::uint32_t* page) {
    std::uint8_t* header = tree.header.data;
    IndexSlot& slot = index_slots[tree.slot];
    std::uint32_t next_page = tree.next_page();
    std::uint32_t free_page = get_u32(header + H_FREE_PAGES);
    if (free_page != 0) {
        if (free_page < 2 || free_page >= next_page || free_page >= slot.page_bound ||
            page_pinned(current_handle, free_page))
            return damaged(tree);
        std::uint8_t* data = get_page(current_handle, free_page);
        if (!data) return false;
        put_u32(header + H_FREE_PAGES, get_u32(data + 2));
        release_page(current_handle, free_page, false);
        *page = free_page;
    } else {
        if (next_page == 0xFFFFFFFFu) return damaged(tree);
        put_u32(header + H_NEXT_PAGE, next_page + 1);
        if (slot.page_bound <= next_page) slot.page_bound = next_page + 1;
        *page = next_page;
    }
    tree.header.dirty = true;
    return true;
}

bool reparent(Tree& tree, std::uint8_t* node, std::uint32_t page, int first, int last) {
    Page child;
    for (int j = first; j <= last; ++j) {
        if (!fetch_node(tree, get_ptr(tree, node, j), child)) return false;
        put_u32(child.data + N_PARENT, page);
        child.dirty = true;
    }
    return true;
}

namespace {

int insert_into(Tree& tree, std::uint8_t* work, std::uint32_t record, bool unique) {
    IndexFile slot = tree.slot;
    if (tree.root() == 0) return insert_first(tree, work, record);

    IndexSlot& cursor = index_slots[slot];
    Place place;
    Page node;
    bool failed = false;
    // A key inside the finger leaf's range goes where the tree search would put it:
    // in a tree whose nodes hold their keys in order, as this engine writes them,
    // every separator on the path to that leaf lies outside the range.
    const bool by_finger = finger_place(tree, work, &place, node, &failed);
    if (failed) return -1;
    if (!by_finger) {
        cursor.finger_page = 0;
        int found = tree_search(tree, work, &place, node, &cursor.finger_range);
        if (found == OUT_FAILED) return -1;
        if (found == OUT_DONE && unique) return 0;
        if (found == OUT_DONE) {
            if (!insertion_leaf(tree, found, &place)) return -1;
            if (!fetch_node(tree, place.page, node)) return -1;
        } else {
            // Left pinned by the search, which found the leaf's range on the way.
            cursor.finger_page = place.page;
        }
    }

    const int m = tree.max_keys;
    const int h = m / 2;
    std::uint32_t pointer = record;
    for (int level = 0; level < MAX_DEPTH; ++level) {
        if (node_internal(node.data) != (level > 0)) return damaged(tree), -1;
        put_entry(tree, node.data, place.index, work, pointer);
        node.dirty = true;
        if (level == 0) {
            cursor.cursor_page = place.page;
            cursor.cursor_pos = static_cast<std::uint16_t>(place.index + 1);
        }
        if (node_count(node.data) < m) {
            tree.header.dirty = true;
            return 1;
        }
        // Separators move: the finger leaf's range no longer holds.
        cursor.finger_page = 0;
        int evened = even_with_neighbour(tree, node);
        if (evened == OUT_FAILED) return -1;
        if (evened == OUT_DONE) {
            tree.header.dirty = true;
            return 1;
        }

        // Split: keys 0..h-1 stay, key h goes up, keys h+1..m-1 go to a new node
        // whose left_ptr is the pointer after key h.
        std::uint32_t new_page = 0;
        if (!alloc_page(tree, &new_page)) return -1;
        auto buffer = new_node_buffer();
        if (!buffer) return -1;
        std::uint8_t* old_node = node.data;
        std::uint8_t* right = buffer.get();
        std::memcpy(ptr_at(tree, right, 0), ptr_at(tree, old_node, h + 1), 4 + (m - h - 1) * tree.entry_size);
        put_u16(right + N_COUNT, static_cast<std::uint16_t>(m - h - 1));
        std::memcpy(work, key_at(tree, old_node, h), tree.key_length);
        zero_after(tree, old_node, h);
        put_u16(old_node + N_COUNT, static_cast<std::uint16_t>(h));
        bool internal = node_internal(old_node);
        put_u16(right + N_INTERNAL, internal ? 1 : 0);
        std::uint32_t old_next = node_next(old_node);
        put_u32(right + N_PREV, node.number);
        put_u32(right + N_NEXT, old_next);
        put_u32(old_node + N_NEXT, new_page);
        if (old_next != 0) {
            Page neighbour;
            if (!fetch_node(tree, old_next, neighbour)) return -1;
            put_u32(neighbour.data + N_PREV, new_page);
            neighbour.dirty = true;
        }
        if (get_u32(tree.header.data + H_LAST_LEAF) == node.number)
            put_u32(tree.header.data + H_LAST_LEAF, new_page);
        if (cursor.cursor_page == node.number && cursor.cursor_pos > h) {
            cursor.cursor_page = new_page;
            cursor.cursor_pos = static_cast<std::uint16_t>(cursor.cursor_pos - (h + 1));
        }

        std::uint32_t parent = node_parent(old_node);
        std::uint32_t new_root = 0;
        if (parent == 0) {
            if (!alloc_page(tree, &new_root)) return -1;
            put_u32(old_node + N_PARENT, new_root);
            put_u32(right + N_PARENT, new_root);
        } else {
            put_u32(right + N_PARENT, parent);
        }
        if (!put_page(current_handle, new_page, right)) return -1;
        if (internal && !reparent(tree, right, new_page, 0, m - h - 1)) return -1;
        std::uint32_t old_page = node.number;
        node.release();

        if (parent == 0) {
            auto root = new_node_buffer();
            if (!root) return -1;
            put_u16(root.get() + N_INTERNAL, 1);
            put_u32(root.get() + N_LEFT_PTR, old_page);
            put_entry(tree, root.get(), 0, work, new_page);
            if (!put_page(current_handle, new_root, root.get())) return -1;
            put_u32(tree.header.data + H_ROOT, new_root);
            tree.header.dirty = true;
            return 1;
        }
        if (!fetch_node(tree, parent, node)) return -1;
        int j = child_index(tree, node.data, old_page);
        if (j < 0) return damaged(tree), -1;
        place = Place{parent, j};
        pointer = new_page;
    }
    return damaged(tree), -1;
}

} // namespace

namespace {

// Opens the tree of a slot for insertion: false (the failure noted) for a bad slot, a
// slot found damaged before, or a header that is not sound.
bool open_for_insert(IndexFile slot, Tree& tree) {
    if (slot < 0 || slot >= SLOT_COUNT || index_slots[slot].handle == 0) {
        note_failure(INDEX_BAD_SLOT);
        return false;
    }
    if (index_slots[slot].damaged) {
        note_failure(INDEX_DAMAGED);
        return false;
    }
    if (!open_tree(slot, tree)) return false;
    if (!tree.sound) {
        note_failure(INDEX_DAMAGED);
        return false;
    }
    return true;
}

// An insertion that gave up (a page that could not be had or written back) may have
// left the tree half changed: no further insertion goes into it.
int give_up(IndexFile slot, const FailureScope& scope) {
    if (!scope.failed()) note_failure(INDEX_DAMAGED);
    index_slots[slot].damaged = true;
    index_slots[slot].finger_page = 0;
    return -1;
}

} // namespace

int insert_key(IndexFile slot, const void* key, std::uint32_t record, bool unique, IndexError* error) {
    FailureScope scope(error);
    Tree tree;
    if (!open_for_insert(slot, tree)) return -1;
    std::uint8_t work[MAX_KEY_LENGTH];
    std::memcpy(work, key, tree.key_length);
    const int result = insert_into(tree, work, record, unique);
    return result < 0 ? give_up(slot, scope) : result;
}

namespace {

// Keys that go one after the other into the finger leaf, each right where the cursor
// stands, as insert_into would put them there one by one (lists are mostly in key
// order). The leaf stays pinned while the run lasts and its keys are gathered aside;
// at its end the entries after the run move once to make room for them, instead of
// one entry further for every key: the page is the same as key by key, and no other
// page is touched meanwhile. A key that would bring the leaf to max_keys is left to
// insert_into, which evens or splits it.
class Run {
public:
    explicit Run(Tree& tree) : tree_(tree) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { end(); }

    // Whether the key went in as part of the run; false (the run ended) when it does not
    // go there, and *failed as well when the leaf could not be had.
    bool take(const std::uint8_t* key, std::uint32_t record, bool* failed) {
        IndexSlot& slot = index_slots[tree_.slot];
        if (slot.finger_page == 0 || slot.cursor_page != slot.finger_page) return end(), false;
        const std::uint64_t wanted = tree_.number_keys ? search_number(tree_, key) : 0;
        const bool open = leaf_.data != nullptr;
        if (!open && (!inside_finger_range(tree_, key, wanted) || !start(key, wanted, failed))) return false;
        const int at = start_ + added_;
        bool goes = slot.cursor_pos == at && count_ + added_ + 1 < tree_.max_keys;
        if (goes && tree_.number_keys) goes = fits(key, wanted);
        else if (goes) goes = (!open || fits(key, wanted)) && (at == 0 || key_order(tree_, key, wanted, before()) > 0);
        if (!goes) return end(), false;
        std::uint8_t* entry = gathered_ + added_ * tree_.entry_size;
        std::memcpy(entry, key, tree_.key_length);
        put_u32(entry + tree_.key_length, record);
        ++added_;
        // The next key of the run comes after this one.
        has_low_ = true;
        low_ = wanted;
        slot.cursor_pos = static_cast<std::uint16_t>(at + 1);
        leaf_.dirty = true;
        tree_.header.dirty = true;
        return true;
    }

    // The run's keys put in behind the entries before it, the count set, the leaf
    // released. The entries moved cover what lay beyond the old count, which is zero
    // up to the end of the page, so the page needs no zeroing.
    void end() {
        if (!leaf_.data) return;
        if (added_ > 0) {
            std::uint8_t* at = key_at(tree_, leaf_.data, start_);
            const std::size_t run = static_cast<std::size_t>(added_) * tree_.entry_size;
            std::memmove(at + run, at, static_cast<std::size_t>(tail_) * tree_.entry_size);
            std::memcpy(at, gathered_, run);
            put_u16(leaf_.data + N_COUNT, static_cast<std::uint16_t>(count_ + added_));
        }
        leaf_.release();
    }

private:
    // Pins the finger leaf for a run at the cursor. false (nothing changed) when the
    // leaf is no leaf, is one key short of max_keys, or the cursor stands outside it.
    bool start(const std::uint8_t* key, std::uint64_t wanted, bool* failed) {
        const IndexSlot& slot = index_slots[tree_.slot];
        if (!fetch_node(tree_, slot.finger_page, leaf_)) {
            *failed = true;
            return false;
        }
        const int count = node_count(leaf_.data);
        const int at = slot.cursor_pos;
        if (node_internal(leaf_.data) || at > count || count + 1 >= tree_.max_keys ||
            (at < count && key_order(tree_, key, wanted, key_at(tree_, leaf_.data, at)) >= 0)) {
            leaf_.release();
            return false;
        }
        start_ = at;
        count_ = count;
        added_ = 0;
        tail_ = count - at;
        if (tree_.number_keys) {
            const LeafRange& range = slot.finger_range;
            has_low_ = range.has_low || at > 0;
            low_ = range.has_low ? key_number(tree_, range.low) : 0;
            if (at > 0) low_ = std::max(low_, key_number(tree_, key_at(tree_, leaf_.data, at - 1)));
            has_high_ = range.has_high || tail_ > 0;
            high_ = range.has_high ? key_number(tree_, range.high) : ~std::uint64_t{0};
            if (tail_ > 0) high_ = std::min(high_, key_number(tree_, key_at(tree_, leaf_.data, at)));
        }
        return true;
    }

    // Whether a key orders before the first entry after the run and inside the finger
    // leaf's range; number keys also after the key before the run's place, held
    // against the bounds' numbers, taken once at the start of the run (other keys are
    // compared with the key before by take).
    bool fits(const std::uint8_t* key, std::uint64_t wanted) const {
        if (tree_.number_keys) return (!has_low_ || wanted > low_) && (!has_high_ || wanted < high_);
        if (!inside_finger_range(tree_, key, wanted)) return false;
        return tail_ == 0 || key_order(tree_, key, wanted, key_at(tree_, leaf_.data, start_)) < 0;
    }

    // The key before the run's place: its last key, or the leaf's entry before it.
    const std::uint8_t* before() const {
        return added_ > 0 ? gathered_ + (added_ - 1) * tree_.entry_size : key_at(tree_, leaf_.data, start_ - 1);
    }

    Tree& tree_;
    Page leaf_;
    bool has_low_ = false, has_high_ = false;
    std::uint64_t low_ = 0, high_ = 0;   // number keys: the range, and the entry after the run
    int start_ = 0;   // the cursor's position when the run began
    int count_ = 0;   // the leaf's keys before the run
    int added_ = 0;   // keys the run has put in
    int tail_ = 0;    // entries after the run's place
    std::uint8_t gathered_[ENTRY_ROOM];   // the run's entries, key and record pointer each
};

} // namespace

// The header stays pinned from one key to the next. Between two insert_key calls it
// is the page released last and the first pinned again, and a run's leaf is the page
// each of its keys would pin and release again, so no page leaves the cache in another
// order than it would key by key.
int insert_keys(IndexFile slot, KeySource& source, bool unique, IndexError* error) {
    FailureScope scope(error);
    Tree tree;
    if (!open_for_insert(slot, tree)) return -1;
    std::uint8_t work[MAX_KEY_LENGTH];
    std::uint32_t record = 0;
    Run run(tree);
    while (source.next_key(work, record)) {
        bool failed = false;
        if (run.take(work, record, &failed)) {
            source.key_taken(1);
            continue;
        }
        if (failed) return give_up(slot, scope);
        const int result = insert_into(tree, work, record, unique);
        if (result < 0) return give_up(slot, scope);
        source.key_taken(result);
    }
    run.end();
    return 1;
}

} // namespace kesp
