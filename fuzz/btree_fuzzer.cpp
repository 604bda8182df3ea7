// libFuzzer entry over the index engine: the input is an index file. Searches for
// keys cut from the file itself (so that they often meet stored keys), insertions
// enough to even and split nodes, and the cursor after each; whatever the bytes, every
// operation must end with no page pinned.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "btree/btree.hpp"
#include "btree/btree_int.hpp"

namespace {

const std::string& scratch_path() {
    static const std::string path = "/tmp/kesp_btree_fuzz_" + std::to_string(getpid()) + ".idx";
    return path;
}

void check_pins() {
    if (kesp::pinned_count() != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch_path();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    kesp::IndexFile slot = kesp::b_open(path, 8, 2);
    if (slot != 0) __builtin_trap();
    int key_length = size >= 6 ? kesp::get_u16(data + 4) : 8;
    if (key_length > kesp::MAX_KEY_LENGTH) key_length = 8;
    std::string key(static_cast<std::size_t>(key_length) + 1, '\0');
    for (std::size_t i = 0; i < 24; ++i) {
        std::size_t from = size > 20 ? 20 + (i * 2053) % (size - 20) : 0;
        for (int k = 0; k < key_length; ++k)
            key[static_cast<std::size_t>(k)] = from + k < size ? static_cast<char>(data[from + k]) : static_cast<char>(i);
        std::uint32_t record = 0;
        kesp::b_find(slot, key.data(), &record);
        check_pins();
        kesp::curr_key(slot, key.data());
        check_pins();
        key[0] = static_cast<char>(key[0] + 1);
        kesp::insert_key(slot, key.data(), static_cast<std::uint32_t>(i), i % 3 != 0);
        check_pins();
        kesp::curr_key(slot, key.data());
        check_pins();
    }
    kesp::b_close(slot);
    check_pins();
    return 0;
}
