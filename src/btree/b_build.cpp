// Creating an empty index file: its header page, in the cache.
#include "btree/btree_int.hpp"

namespace kesp {

bool lengths_allowed(int key_length, int tail_length) {
    return key_length >= 0 && key_length <= MAX_KEY_LENGTH && tail_length >= 0 &&
           tail_length <= key_length;
}

int b_build(const std::string& dos_path, int key_length, int tail_length, IndexError* error) {
    FailureScope scope(error);
    if (!lengths_allowed(key_length, tail_length)) {
        note_failure(INDEX_BAD_LENGTHS);
        return -1;
    }
    if (!cache_setup()) return -1;
    HostFile file;
    if (!file_open(file, dos_path, OPEN_CREATE_NEW, SHARE_DENY_NONE)) {
        note_failure(INDEX_CANT_CREATE, "can't create index: " + dos_path + " (" + open_failure_text() + ")");
        return -1;
    }
    int handle = add_handle(std::move(file));
    if (handle == 0) {
        note_failure(INDEX_BAD_SLOT);
        return -1;
    }
    // The file is empty, so page 1 reads as zeros; nothing is written until the page
    // leaves the cache.
    std::uint8_t* header = get_page(handle, 1);
    if (!header) {
        close_handle(handle);
        return -1;
    }
    put_u16(header + H_KEY_LENGTH, static_cast<std::uint16_t>(key_length));
    put_u16(header + H_TAIL_LENGTH, static_cast<std::uint16_t>(tail_length));
    put_u16(header + H_MAX_KEYS, static_cast<std::uint16_t>(max_keys_for(key_length)));
    put_u32(header + H_NEXT_PAGE, 2);
    release_page(handle, 1, true);
    return handle;
}

} // namespace kesp
