// The page cache shared by both open indexes, and the engine's table of open files.
#include "btree/btree_int.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kesp {

namespace {

// Keeps file pages in a fixed array of buffers and serves them by (handle, page). A request looks
// the pair up in the hash buckets; on a miss it takes a free entry or evicts the oldest released
// one, writing that back first if dirty, then gives the entry its new identity. Pages in use sit
// on the pinned list until release_page moves them to the released list, where they can be found
// again, evicted or flushed. init_b has to run before pages are requested, since it fills the free
// list. Write-backs go through the file table, so a file must stay open until its dirty pages are
// flushed.
enum ListId { LIST_FREE, LIST_PINNED, LIST_RELEASED };

// The links prev, next and chain are indexes into entries, with -1 for the end. An entry is on one
// list through prev/next and, while it holds a page, in one bucket through chain.
struct CacheEntry {
    int prev = -1;
    int next = -1;
    int chain = -1;   // next entry in the same lookup bucket
    bool dirty = false;
    std::uint8_t* buffer = nullptr;
    std::uint32_t page = 0;
    int handle = 0;
    ListId list = LIST_FREE;
};

struct List {
    int head = -1;
    int tail = -1;
};

bool cache_ready = false;
// The buffers of all entries in one block, allocated once: a page of it reaches the
// process's memory only when an entry first holds a page, so a small index costs
// little whatever the size of the cache.
std::uint8_t* page_memory = nullptr;
int cache_pages = CACHE_PAGES;   // entries in use, at most CACHE_PAGES
CacheEntry entries[CACHE_PAGES];
List lists[3];   // the free and the released list; pinned entries are only counted
int pinned_entries = 0;

// Entries holding a page are found through a small hash table on (handle, page), so
// that a lookup costs the same whatever the size of the cache.
constexpr int BUCKETS = 2 * CACHE_PAGES;
int buckets[BUCKETS];

HostFile files[HANDLE_COUNT];

// The multiplier is odd, so up to 512 consecutive pages of one file fall into different buckets.
// Its remainder modulo 512 is 433: with handle 1, page 1 goes to bucket 434 and page 2 to (866 +
// 1) % 512 = 355. Wrapping at 32 bits does no harm because 512 divides 2^32.
int bucket_of(int handle, std::uint32_t page) {
    return static_cast<int>((page * 2654435761u + static_cast<std::uint32_t>(handle)) % BUCKETS);
}

void hash_in(int e) {
    CacheEntry& entry = entries[e];
    int& head = buckets[bucket_of(entry.handle, entry.page)];
    entry.chain = head;
    head = e;
}

// Walks pointers to links rather than entries, so the bucket head and a link in mid-chain are
// patched the same way. The bucket is computed from the entry's current identity, so this must run
// before handle or page changes.
void hash_out(int e) {
    CacheEntry& entry = entries[e];
    int* link = &buckets[bucket_of(entry.handle, entry.page)];
    while (*link >= 0 && *link != e) link = &entries[*link].chain;
    if (*link == e) *link = entry.chain;
    entry.chain = -1;
}

// Gives the entry a new identity (0, 0 for none), keeping the hash table in step.
void set_identity(int e, int handle, std::uint32_t page) {
    // An entry with identity (0, 0) is in no bucket, so there is nothing to take out.
    if (entries[e].page != 0 || entries[e].handle != 0) hash_out(e);
    entries[e].handle = handle;
    entries[e].page = page;
    if (page != 0 || handle != 0) hash_in(e);
}

void unlink(int e) {
    CacheEntry& entry = entries[e];
    List& list = lists[entry.list];
    if (entry.prev >= 0) entries[entry.prev].next = entry.next; else list.head = entry.next;
    if (entry.next >= 0) entries[entry.next].prev = entry.prev; else list.tail = entry.prev;
    entry.prev = entry.next = -1;
}

void append(int e, ListId id) {
    CacheEntry& entry = entries[e];
    List& list = lists[id];
    entry.list = id;
    entry.prev = list.tail;
    entry.next = -1;
    if (list.tail >= 0) entries[list.tail].next = e; else list.head = e;
    list.tail = e;
}

// A pinned entry is on no list (a pin and its release then touch one list each).
void move_to(int e, ListId id) {
    if (entries[e].list == LIST_PINNED) --pinned_entries;
    else unlink(e);
    if (id != LIST_PINNED) {
        append(e, id);
        return;
    }
    entries[e].list = LIST_PINNED;
    ++pinned_entries;
}

// The entry holding (handle, page), on whichever list; -1 when the page is not cached.
int find_entry(int handle, std::uint32_t page) {
    for (int e = buckets[bucket_of(handle, page)]; e >= 0; e = entries[e].chain)
        if (entries[e].page == page && entries[e].handle == handle) return e;
    return -1;
}

// Pages count from 1, so page 3 starts at byte 4096. The cast to 64 bits comes before the
// multiplication, so offsets beyond 4 GB do not overflow.
bool write_back(const CacheEntry& entry) {
    HostFile* file = handle_file(entry.handle);
    return file && file_write_at(*file, entry.buffer, PAGE_SIZE, static_cast<std::int64_t>(entry.page - 1) * PAGE_SIZE);
}

// Frees the least recently released entry for reuse and puts it on `target`;
// -1 when nothing is released or its write-back was short.
int lru(ListId target) {
    int e = lists[LIST_RELEASED].head;
    if (e < 0) return -1;
    CacheEntry& entry = entries[e];
    if (entry.dirty) {
        if (!write_back(entry)) {
            note_failure(INDEX_WRITE_FAILED, "lru: can't update record");
            return -1;
        }
    }
    entry.dirty = false;
    move_to(e, target);
    return e;
}

// An entry for (handle, page) on `target`: the head of the free list, else one lru frees.
int take_entry(ListId target, int handle, std::uint32_t page) {
    int e = lists[LIST_FREE].head;
    if (e >= 0) move_to(e, target);
    else e = lru(target);
    if (e < 0) return -1;
    // An entry from lru still carries the evicted page's identity up to here; this call takes it
    // out of the old bucket before entering the new pair.
    set_identity(e, handle, page);
    return e;
}

} // namespace

bool cache_setup() {
    if (cache_ready) return true;
    if (!page_memory) page_memory = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(CACHE_PAGES) * PAGE_SIZE];
    if (!page_memory) {
        note_failure(INDEX_NO_MEMORY, "init_b: buffer allocation");
        return false;
    }
    lists[LIST_FREE] = lists[LIST_PINNED] = lists[LIST_RELEASED] = List{};
    pinned_entries = 0;
    for (int& bucket : buckets) bucket = -1;
    for (int e = 0; e < cache_pages; ++e) {
        CacheEntry& entry = entries[e];
        entry = CacheEntry{};
        entry.buffer = page_memory + static_cast<std::size_t>(e) * PAGE_SIZE;
        append(e, LIST_FREE);
    }
    cache_ready = true;
    return true;
}

bool init_b(IndexError* error) {
    FailureScope scope(error);
    return cache_setup();
}

bool set_cache_pages(int pages) {
    if (pages < 1 || pages > CACHE_PAGES) return false;
    if (cache_ready) {
        if (pinned_entries > 0 || lists[LIST_RELEASED].head >= 0) return false;
    }
    cache_pages = pages;
    cache_ready = false;   // the next init_b lays the free list anew
    return true;
}

int pin_page(int handle, std::uint32_t page) {
    int e = find_entry(handle, page);
    if (e >= 0) {
        if (entries[e].list == LIST_PINNED) return PIN_BUSY;
        move_to(e, LIST_PINNED);
        return e;
    }
    e = take_entry(LIST_PINNED, handle, page);
    if (e < 0) return PIN_FAILED;
    CacheEntry& entry = entries[e];
    HostFile* file = handle_file(handle);
    long got = -1;
    if (file) got = file_read_at(*file, entry.buffer, PAGE_SIZE, static_cast<std::int64_t>(page - 1) * PAGE_SIZE);
    if (got != PAGE_SIZE) std::memset(entry.buffer, 0, PAGE_SIZE);
    entry.dirty = false;
    return e;
}

std::uint8_t* entry_buffer(int entry) {
    return entries[entry].buffer;
}

void unpin_entry(int entry, bool dirty) {
    if (entries[entry].list != LIST_PINNED) return;
    entries[entry].dirty = entries[entry].dirty || dirty;
    move_to(entry, LIST_RELEASED);
}

std::uint8_t* get_page(int handle, std::uint32_t page) {
    const int e = pin_page(handle, page);
    return e >= 0 ? entries[e].buffer : nullptr;
}

void release_page(int handle, std::uint32_t page, bool dirty) {
    const int e = find_entry(handle, page);
    if (e >= 0) unpin_entry(e, dirty);
}

bool put_page(int handle, std::uint32_t page, const std::uint8_t* image) {
    int e = find_entry(handle, page);
    if (e >= 0 && entries[e].list == LIST_PINNED) return false;
    if (e < 0) {
        e = take_entry(LIST_RELEASED, handle, page);
        if (e < 0) return false;
    }
    entries[e].dirty = true;
    std::memcpy(entries[e].buffer, image, PAGE_SIZE);
    return true;
}

namespace {

// Writes back the dirty released pages of `handle` (0: of every file) in the order of
// their pages, each run of consecutive pages of one file with one write; false (the
// failure noted) at the first write that fails, the pages of that run and of every
// later one left dirty.
bool write_back_runs(int handle) {
    std::vector<int> dirty;
    for (int e = lists[LIST_RELEASED].head; e >= 0; e = entries[e].next)
        if ((handle == 0 || entries[e].handle == handle) && entries[e].dirty) dirty.push_back(e);
    std::sort(dirty.begin(), dirty.end(), [](int a, int b) {
        return entries[a].handle != entries[b].handle ? entries[a].handle < entries[b].handle
                                                      : entries[a].page < entries[b].page;
    });
    std::vector<const void*> pieces;
    for (std::size_t first = 0; first < dirty.size();) {
        std::size_t end = first + 1;
        while (end < dirty.size() && entries[dirty[end]].handle == entries[dirty[first]].handle &&
               entries[dirty[end]].page == entries[dirty[end - 1]].page + 1)
            ++end;
        const CacheEntry& start = entries[dirty[first]];
        HostFile* file = handle_file(start.handle);
        pieces.clear();
        for (std::size_t i = first; i < end; ++i) pieces.push_back(entries[dirty[i]].buffer);
        if (!file || !file_write_pieces_at(*file, pieces.data(), static_cast<int>(pieces.size()), PAGE_SIZE,
                                           static_cast<std::int64_t>(start.page - 1) * PAGE_SIZE)) {
            note_failure(INDEX_WRITE_FAILED, "flush_cache: can't update record");
            return false;
        }
        for (std::size_t i = first; i < end; ++i) entries[dirty[i]].dirty = false;
        first = end;
    }
    return true;
}

} // namespace

bool flush_pages(int handle) {
    const bool written = write_back_runs(handle);
    // Every page written back, or clean all along, is freed; those a failed write
    // left dirty stay.
    int e = lists[LIST_RELEASED].head;
    while (e >= 0) {
        int following = entries[e].next;
        CacheEntry& entry = entries[e];
        if ((handle == 0 || entry.handle == handle) && !entry.dirty) {
            set_identity(e, 0, 0);
            move_to(e, LIST_FREE);
        }
        e = following;
    }
    return written;
}


void flush_cache(int handle, IndexError* error) {
    FailureScope scope(error);
    flush_pages(handle);
}

void drop_pages(int handle) {
    if (!cache_ready) return;
    for (int e = 0; e < cache_pages; ++e) {
        if (entries[e].list == LIST_FREE || entries[e].handle != handle) continue;
        set_identity(e, 0, 0);
        entries[e].dirty = false;
        move_to(e, LIST_FREE);
    }
}

bool page_pinned(int handle, std::uint32_t page) {
    const int e = find_entry(handle, page);
    return e >= 0 && entries[e].list == LIST_PINNED;
}

int pinned_count() {
    return pinned_entries;
}

// A handle is the table index plus one, leaving 0 to mean none. When the table is full, `file` is
// not moved from and stays with the caller.
int add_handle(HostFile&& file) {
    for (int i = 0; i < HANDLE_COUNT; ++i) {
        if (!files[i].is_open()) {
            files[i] = std::move(file);
            return i + 1;
        }
    }
    return 0;
}

HostFile* handle_file(int handle) {
    if (handle < 1 || handle > HANDLE_COUNT || !files[handle - 1].is_open()) return nullptr;
    return &files[handle - 1];
}

void close_handle(int handle) {
    if (HostFile* file = handle_file(handle)) file_close(*file);
}

void reset_cache_state() {
    for (int handle = 1; handle <= HANDLE_COUNT; ++handle) {
        if (!handle_file(handle)) continue;
        // The order matters: writing needs the file open, and dropping afterwards discards
        // whatever could not be written, so no entry keeps a handle number that add_handle may
        // give out again.
        flush_pages(handle);
        drop_pages(handle);
        close_handle(handle);
    }
    cache_pages = CACHE_PAGES;
    cache_ready = false;
}

} // namespace kesp
