// The index engine: B-tree index files of fixed-length keys, each key carrying one
// 32-bit record pointer, in 2048-byte pages worked on through a shared cache of
// 1024 pages (two megabytes at most, taken as pages come into use). That is enough
// for the pages a compilation in nodelist order keeps busy, so that few are written
// twice or read back: node keys hold little-endian numbers and compare byte by byte,
// low byte first, so the nets of one zone, taken in order, insert at up to 256
// places of the tree at once, each with its leaf, a neighbour and the nodes above.
// At most two index files are open at a time; each is named by its slot.
//
// File layout. A file is a sequence of 2048-byte pages numbered from 1; page p holds
// file bytes (p - 1) * 2048 up to p * 2048 - 1, and a page beyond the end of the file
// reads as 2048 zero bytes. Page 1 is the header, every other page is a node. Page
// number 0 means "no page". All numbers are little-endian.
//
// Header page (page 1):
//
//   OFFSET  SIZE  FIELD        DESCRIPTION
//        0     4  root         page of the root node; 0 while the tree is empty
//        4     2  key_length   bytes per key, fixed when the file is created
//        6     2  tail_length  trailing key bytes that take no part in comparisons
//        8     2  max_keys     floor(2027 / (key_length + 4)): the key count at which
//                              a node must be evened or split
//       10     4  free_pages   head of a chain of reusable pages (the next link is the
//                              32-bit value at offset 2 of each); always 0 in files
//                              this engine writes, since it never frees a page
//       14     4  next_page    next page number to hand out; 2 in a new file
//       18     2  -            zero
//       20     4  first_leaf   page of the leftmost leaf
//       24     4  last_leaf    page of the rightmost leaf
//       28  2020  -            zero
//
// Node page (E = key_length + 4 bytes per entry):
//
//   OFFSET  SIZE       FIELD     DESCRIPTION
//        0     2       internal  0 for a leaf, 1 for an internal node
//        2     4       parent    page of the parent node; 0 for the root
//        6     4       prev      left neighbour on the same level; 0 if none
//       10     4       next      right neighbour on the same level; 0 if none
//       14     2       count     number of keys in the node
//       16     4       left_ptr  leftmost pointer
//       20     count*E entries   each: key_length key bytes, then a 4-byte pointer
//   20+count*E  ...    -         zero up to the end of the page
//
// The entry area has room for max_keys entries, one more than a node holds at rest,
// so an insertion is always made in place before the node is evened or split.
//
// Pointers. In an internal node left_ptr and the pointer after each key are child
// pages: the subtree under left_ptr holds the keys ordering before key 0, the one
// under the pointer after key i the keys between key i and key i + 1. prev/next chain
// every level from left to right, across parents. Every key is stored once, and
// every record pointer lives in a leaf: the pointer after leaf key i is the record of
// key i; a leaf's left_ptr is the record of the key just before the leaf in key order
// (the separator in the nearest ancestor where the leaf's subtree is not the leftmost
// child), 0 for the leftmost leaf. The record of a key held in an internal node is
// thus left_ptr of the leftmost leaf of the subtree to its right.
//
// Keys compare as unsigned bytes over their first key_length - tail_length bytes;
// the tail is carried but never compared.
//
// Leaf positions. Position 0 of a leaf names left_ptr, position k (1 <= k <= count)
// the pointer after key k - 1. A slot's cursor is a (leaf page, position) pair.
//
// Damaged files. A file read from disk may be broken. Every walk is bounded (tree
// depth, step counts, page numbers against next_page and the pages that exist), every
// node read is checked (internal 0 or 1, 1 <= count < max_keys, parent links, a page
// is never pinned twice), and a failed check marks the slot damaged: b_find then
// returns 0 (record pointer 0, cursor unchanged), insert_key returns -1 (and keeps
// refusing on that slot), curr_key leaves its buffer untouched. index_damaged() tells
// the caller; the state lasts until b_close. A file shorter than its header page
// reads as an empty tree whose header is marked damaged.
//
// Errors. The engine shows nothing and never ends the run. Every operation returns its
// result as given below (a slot, 1 / 0 / -1, a handle), and one that fails tells why
// through its last parameter, when the caller gives one: an IndexError, the code of
// the failure and, where the operator is to be told in the engine's own words, the
// text to show ("lru: can't update record"). What is shown, logged, and whether the run
// ends is the caller's decision. The code is INDEX_FINE unless the operation failed;
// for b_find, whose 0 answers both a key not found and a search that could not be
// made, it tells the two apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kesp {

using IndexFile = int;   // slot 0 or 1

constexpr int PAGE_SIZE = 2048;
constexpr int CACHE_PAGES = 1024;
// Longest key a file may have: it keeps max_keys at 3 or more, so that every split
// and evening leaves at least one key in each node.
constexpr int MAX_KEY_LENGTH = 671;

enum IndexFailure {
    INDEX_FINE,
    INDEX_BAD_SLOT,      // no such slot open, or both slots taken (b_open)
    INDEX_BAD_LENGTHS,   // a new file's lengths outside 0 <= tail <= key <= 671
    INDEX_CANT_OPEN,     // the file is there but may not be opened (a link, a special
                         // file): open_failure_text() tells why; no text
    INDEX_CANT_CREATE,   // "can't create index: %s (<host path>: <reason>)"
    INDEX_NO_MEMORY,     // "init_b: buffer allocation", "insert_key: can't create new node"
    INDEX_WRITE_FAILED,  // "lru: can't update record", "flush_cache: can't update record"
    INDEX_DAMAGED,       // the file is inconsistent (index_damaged() tells); no text
};

struct IndexError {
    IndexFailure code = INDEX_FINE;
    std::string text;    // the engine's words for the operator; "" where it has none
    explicit operator bool() const { return code != INDEX_FINE; }
};

// Sets up the page cache on the first call; later calls do nothing. false when memory
// runs out (INDEX_NO_MEMORY, "init_b: buffer allocation"); the engine then serves no
// request until a later call succeeds.
bool init_b(IndexError* error = nullptr);
// Opens (or, when it does not exist, creates with the given lengths) an index; slot 0
// or 1, or -1 when both slots are taken or the file can be neither opened nor created.
// For an existing file the lengths are ignored. An index that may not be written is
// opened read only; a symbolic link or special file in its place is refused.
IndexFile b_open(const std::string& dos_path, int key_length, int tail_length, IndexError* error = nullptr);
// Writes back the file's cached pages and frees the slot: 0; -1 for a bad or closed
// slot, or when a page could not be written back (INDEX_WRITE_FAILED).
int b_close(IndexFile slot, IndexError* error = nullptr);
// The engine's state as at start: every open slot closed (its pages written back), no
// other file held, the page cache at its full size.
void reset_btree_state();
// 1 when a key equal in its compared bytes exists (cursor on the first such key);
// 0 otherwise, the cursor then on the first greater key or nowhere. *record gets the
// record pointer under the cursor (0 when none). A bad or closed slot: 0, nothing set.
// A search that could not be made (a damaged file, a page that could not be had) also
// gives 0, with the failure in `error`.
int b_find(IndexFile slot, const void* key, std::uint32_t* record, IndexError* error = nullptr);
// 1 inserted; 0 refused (equal key exists and unique set); -1 bad slot, damaged file,
// no buffer for a new node, or a page that could not be written back. After a -1 on
// an open slot the slot counts as damaged: the tree may be half changed.
int insert_key(IndexFile slot, const void* key, std::uint32_t record, bool unique,
               IndexError* error = nullptr);
// The keys of one insert_keys call, given one at a time.
class KeySource {
public:
    // The next key, key_length bytes written to `key`, and its record pointer; false
    // when there are no more. The source must not use the index engine meanwhile.
    virtual bool next_key(std::uint8_t* key, std::uint32_t& record) = 0;
    // What became of the key given last, as insert_key would have returned it: 1
    // inserted, 0 refused (an equal key exists and unique is set).
    virtual void key_taken(int result) = 0;

protected:
    ~KeySource() = default;
};
// Inserts the keys of `source` in turn, exactly as as many insert_key calls would (the
// same file, the same pages written and read back), as one operation: the index is
// opened and its header checked once for all of them. 1 when the source has given
// its last key; -1 as insert_key gives it, for the key that failed (which is not
// told of), and the source is asked for no more.
int insert_keys(IndexFile slot, KeySource& source, bool unique, IndexError* error = nullptr);
// Copies the key_length bytes of the key under the cursor; leaves `key` untouched
// without a cursor.
void curr_key(IndexFile slot, void* key);
// Creates a new index file holding only its header (never over a name that exists);
// the engine's handle for it (taken over by b_open), or -1 (INDEX_CANT_CREATE when the
// file cannot be created, INDEX_BAD_LENGTHS).
int b_build(const std::string& dos_path, int key_length, int tail_length, IndexError* error = nullptr);
// Writes back and drops the released pages of `handle` (0: of every file); a short
// write stops the walk (INDEX_WRITE_FAILED).
void flush_cache(int handle, IndexError* error = nullptr);
// True once an operation on the slot found its file inconsistent.
bool index_damaged(IndexFile slot);

// One key of an index with its record pointer, as the checker reads them.
struct IndexEntry {
    std::string key;          // key_length bytes
    std::uint32_t record = 0;
};

// Checks the structure of the index file at `dos_path` (a closed file): header
// fields, file size, every node's internal/count/parent, the prev/next chains of each
// level, key order across the tree, zero bytes after the entries and in the header,
// leftmost leaf's left_ptr 0, every node reachable once. true when sound; otherwise
// `report` gets one line per problem ("page N: ..."). `entries`, when given, receives
// every key with its record pointer in key order, walking the leaves through their
// next links and taking positions 0 to count of each.
bool check_index(const std::string& dos_path, std::string* report,
                 std::vector<IndexEntry>* entries = nullptr);

} // namespace kesp
