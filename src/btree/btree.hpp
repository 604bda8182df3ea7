// The index engine: B-tree index files of fixed-length keys, each key carrying one
// 32-bit record pointer, in 2048-byte pages worked on through a shared cache of
// 32 pages. At most two index files are open at a time; each is named by its slot.
#pragma once

#include <cstdint>
#include <string>

namespace kesp {

using IndexFile = int;   // slot 0 or 1

constexpr int PAGE_SIZE = 2048;
constexpr int CACHE_PAGES = 32;

void init_b();
// Opens (or creates with the given lengths) an index; slot 0 or 1, or -1.
IndexFile b_open(const std::string& dos_path, int key_length, int tail_length);
int b_close(IndexFile slot);
// 1 when a key equal in its compared bytes exists (cursor on it); 0 otherwise.
int b_find(IndexFile slot, const void* key, std::uint32_t* record);
// 1 inserted; 0 refused (equal key exists and unique set); -1 bad slot or no buffer.
int insert_key(IndexFile slot, const void* key, std::uint32_t record, bool unique);
// Copies the key under the cursor; leaves `key` untouched without a cursor.
void curr_key(IndexFile slot, void* key);
// Creates a new, empty index file; its file handle, or -1.
int b_build(const std::string& dos_path, int key_length, int tail_length);
// Writes back and drops the released pages of `handle` (0: of every file).
void flush_cache(int handle);

} // namespace kesp
