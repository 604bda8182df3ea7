// Opening an index, the open-index table, and the checked access to the pages of an
// open tree that every operation goes through.
#include "btree/btree_int.hpp"

#include <cerrno>

namespace kesp {

IndexSlot index_slots[SLOT_COUNT];
int current_handle = 0;

namespace {

// The failure noted in the running public operation, and how many of them are running
// (one calling another).
IndexError running_failure;
int running_operations = 0;

bool page_field_sound(std::uint32_t page, std::uint32_t next_page, std::uint32_t page_bound) {
    return page == 0 || (page >= 2 && page < next_page && page < page_bound);
}

} // namespace

bool header_sound(const std::uint8_t* header, std::uint32_t page_bound) {
    int key_length = get_u16(header + H_KEY_LENGTH);
    int tail_length = get_u16(header + H_TAIL_LENGTH);
    std::uint32_t next_page = get_u32(header + H_NEXT_PAGE);
    return lengths_allowed(key_length, tail_length) &&
           get_u16(header + H_MAX_KEYS) == max_keys_for(key_length) && next_page >= 2 &&
           page_field_sound(get_u32(header + H_ROOT), next_page, page_bound) &&
           page_field_sound(get_u32(header + H_FREE_PAGES), next_page, page_bound) &&
           page_field_sound(get_u32(header + H_FIRST_LEAF), next_page, page_bound) &&
           page_field_sound(get_u32(header + H_LAST_LEAF), next_page, page_bound);
}

void note_failure(IndexFailure code, std::string text) {
    if (running_failure.code != INDEX_FINE) return;
    running_failure.code = code;
    running_failure.text = std::move(text);
}

FailureScope::FailureScope(IndexError* out) : out_(out) {
    if (running_operations++ == 0) running_failure = IndexError{};
}

FailureScope::~FailureScope() {
    --running_operations;
    if (out_) *out_ = running_failure;
}

bool FailureScope::failed() const { return running_failure.code != INDEX_FINE; }

IndexFile b_open(const std::string& dos_path, int key_length, int tail_length, IndexError* error) {
    FailureScope scope(error);
    int slot = 0;
    while (slot < SLOT_COUNT && index_slots[slot].handle != 0) ++slot;
    if (slot == SLOT_COUNT) {
        note_failure(INDEX_BAD_SLOT);
        return -1;
    }
    if (!cache_setup()) return -1;
    int handle = 0;
    std::int64_t size = 0;
    HostFile file;
    bool opened = file_open(file, dos_path, OPEN_READ_WRITE, SHARE_DENY_NONE);
    const bool missing = !opened && last_open_failure() == OPEN_FAILED_SYSTEM && errno == ENOENT;
    // An index that may not be written (a read-only folder or file system, a file of
    // another account, a second hard link) still serves lookups, read only; a page that
    // would have to be written back then fails as a write error does.
    if (!opened && !missing &&
        ((last_open_failure() == OPEN_FAILED_SYSTEM && (errno == EACCES || errno == EROFS || errno == EPERM)) ||
         last_open_failure() == OPEN_FAILED_HARD_LINKS))
        opened = file_open(file, dos_path, OPEN_READ_OWN, SHARE_DENY_NONE);
    if (opened) {
        size = file_size(file);
        handle = add_handle(std::move(file));
        if (handle == 0) {
            note_failure(INDEX_BAD_SLOT);
            return -1;
        }
    } else if (missing) {
        handle = b_build(dos_path, key_length, tail_length);
        if (handle < 0) return -1;
    } else {
        // A link, a special file, ...: the caller reports open_failure_text().
        note_failure(INDEX_CANT_OPEN);
        return -1;
    }
    IndexSlot& entry = index_slots[slot];
    entry = IndexSlot{};
    entry.handle = handle;
    std::int64_t pages = size > 0 ? size / PAGE_SIZE : 0;
    entry.page_bound = static_cast<std::uint32_t>(pages < 0xFFFFFFFEll ? pages + 1 : 0xFFFFFFFFll);
    Tree tree;
    open_tree(slot, tree);   // marks an unsound header
    return slot;
}

bool index_damaged(IndexFile slot) {
    return slot >= 0 && slot < SLOT_COUNT && index_slots[slot].handle != 0 &&
           index_slots[slot].damaged;
}

bool open_tree(IndexFile slot, Tree& tree) {
    if (slot < 0 || slot >= SLOT_COUNT || index_slots[slot].handle == 0) {
        note_failure(INDEX_BAD_SLOT);
        return false;
    }
    tree.slot = slot;
    current_handle = index_slots[slot].handle;
    if (tree.header.pin(1) < 0) return false;
    tree.sound = header_sound(tree.header.data, index_slots[slot].page_bound);
    if (!tree.sound) {
        index_slots[slot].damaged = true;
        return true;
    }
    tree.key_length = get_u16(tree.header.data + H_KEY_LENGTH);
    tree.cmp_length = tree.key_length - get_u16(tree.header.data + H_TAIL_LENGTH);
    tree.max_keys = get_u16(tree.header.data + H_MAX_KEYS);
    tree.entry_size = tree.key_length + 4;
    tree.number_keys = tree.cmp_length >= 1 && tree.cmp_length <= 8 && tree.key_length >= 4;
    if (tree.number_keys) tree.number_mask = ~std::uint64_t{0} << (64 - 8 * tree.cmp_length);
    return true;
}

bool damaged(Tree& tree) {
    index_slots[tree.slot].damaged = true;
    note_failure(INDEX_DAMAGED);
    return false;
}

bool fetch_node(Tree& tree, std::uint32_t page, Page& node) {
    node.release();
    if (page < 2 || page >= tree.next_page() || page >= index_slots[tree.slot].page_bound)
        return damaged(tree);
    const int pinned = node.pin(page);
    if (pinned == PIN_BUSY) return damaged(tree);
    if (pinned < 0) return false;
    const std::uint8_t* data = node.data;
    int count = node_count(data);
    if (get_u16(data + N_INTERNAL) > 1 || count == 0 || count >= tree.max_keys) {
        node.release();
        return damaged(tree);
    }
    return true;
}

} // namespace kesp
