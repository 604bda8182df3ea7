// Closing an index: its cached pages go to the file, then the slot is freed.
#include "btree/btree_int.hpp"

namespace kesp {

int b_close(IndexFile slot, IndexError* error) {
    FailureScope scope(error);
    if (slot < 0 || slot >= SLOT_COUNT || index_slots[slot].handle == 0) {
        note_failure(INDEX_BAD_SLOT);
        return -1;
    }
    int handle = index_slots[slot].handle;
    current_handle = handle;
    bool written = flush_pages(handle);
    // Pages a short write left behind are lost with the file; dropping them keeps
    // them from turning up in the next file that gets this handle.
    drop_pages(handle);
    close_handle(handle);
    index_slots[slot] = IndexSlot{};
    return written ? 0 : -1;
}

void reset_btree_state() {
    for (IndexFile slot = 0; slot < SLOT_COUNT; ++slot) b_close(slot);
    reset_cache_state();
    current_handle = 0;
}

} // namespace kesp
