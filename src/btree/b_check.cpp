// A structural checker of an index file, reading the file directly (not through the
// cache): what a sound file written by this engine looks like, problem by problem.
#include "btree/btree_int.hpp"

#include <cstdarg>
#include <cstdio>
#include <set>

namespace kesp {

namespace {

// Loads a whole index file into memory and checks it in three stages, each relying on the one
// before. check_header takes the key lengths and page limit that all later address arithmetic
// uses; check_levels goes down the tree breadth first and proves that each child page exists and
// is reached once; walk_in_order then follows the pointers without further tests and collects the
// entries. Findings go through problem(), and check_index succeeds only if there were none. Pages
// changed in the cache but not yet written are not seen.
constexpr int MAX_PROBLEMS = 50;

struct Checker {
    std::string data;            // the whole file
    std::string* report = nullptr;
    int problems = 0;
    int key_length = 0;
    int cmp_length = 0;
    int max_keys = 0;
    int entry_size = 0;
    std::uint32_t next_page = 0;
    std::vector<IndexEntry> entries;
    // One slot is enough: after an internal key the walk goes straight down to a leaf, which fills
    // the record in before another key is emitted.
    int pending = -1;            // entry of an internal key waiting for its record
    bool first_leaf_seen = false;

    void problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Counting goes on past the limit and without a report string, so the final verdict does
        // not depend on how much text was kept.
        if (problems++ >= MAX_PROBLEMS) return;
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (report) *report += std::string(line) + "\n";
    }

    const std::uint8_t* page(std::uint32_t number) const {
        // Pages are numbered from 1, so page 3 starts at 2 * PAGE_SIZE. The number is not tested
        // here; callers must have checked it.
        return reinterpret_cast<const std::uint8_t*>(data.data()) +
               static_cast<std::size_t>(number - 1) * PAGE_SIZE;
    }
    bool page_exists(std::uint32_t number) const {
        // Both upper bounds are needed, because check_header only reports a file size that
        // disagrees with next_page and goes on. The 64-bit product cannot wrap for a large page
        // number.
        return number >= 2 && number < next_page &&
               static_cast<std::uint64_t>(number) * PAGE_SIZE <= data.size();
    }
    const std::uint8_t* key(const std::uint8_t* node, int i) const {
        return node + N_ENTRIES + i * entry_size;
    }
    std::uint32_t pointer(const std::uint8_t* node, int j) const {
        // A node of n keys has pointers 0 to n. Pointer 0 precedes the first key and pointer i + 1
        // follows key i; with 8-byte keys they are 12 bytes apart.
        return get_u32(node + N_LEFT_PTR + j * entry_size);
    }
    int compare(const std::uint8_t* a, const std::uint8_t* b) const {
        // The tail takes no part in the order: a key of 8 bytes with a tail of 2 is compared over
        // 6. Keys that differ only in the tail count as equal.
        return cmp_length ? std::memcmp(a, b, cmp_length) : 0;
    }

    bool check_header();
    bool check_node(std::uint32_t number, std::uint32_t parent);
    bool check_levels(std::uint32_t root);
    void walk_in_order(std::uint32_t number);
};

bool all_zero(const std::uint8_t* from, const std::uint8_t* to) {
    for (; from < to; ++from)
        if (*from) return false;
    return true;
}

bool Checker::check_header() {
    const std::uint8_t* h = page(1);
    key_length = get_u16(h + H_KEY_LENGTH);
    int tail_length = get_u16(h + H_TAIL_LENGTH);
    max_keys = get_u16(h + H_MAX_KEYS);
    next_page = get_u32(h + H_NEXT_PAGE);
    // A false return means that the layout values can't be used to address a node. The later
    // findings on file size, free pages and unused bytes leave them usable, so the check
    // continues.
    if (!lengths_allowed(key_length, tail_length)) {
        problem("header: key_length %d, tail_length %d", key_length, tail_length);
        return false;
    }
    cmp_length = key_length - tail_length;
    entry_size = key_length + 4;
    if (max_keys != max_keys_for(key_length)) {
        problem("header: max_keys %d, want %d", max_keys, max_keys_for(key_length));
        return false;
    }
    if (next_page < 2) {
        problem("header: next_page %u", next_page);
        return false;
    }
    // next_page is one past the last page: a new index has next_page 2 and a file of one page. The
    // test above keeps the subtraction from wrapping.
    if (data.size() != static_cast<std::uint64_t>(next_page - 1) * PAGE_SIZE)
        problem("header: file of %zu bytes, next_page %u", data.size(), next_page);
    if (get_u32(h + H_FREE_PAGES) != 0) problem("header: free_pages %u", get_u32(h + H_FREE_PAGES));
    if (!all_zero(h + 18, h + 20) || !all_zero(h + H_END, h + PAGE_SIZE))
        problem("header: unused bytes not zero");
    return true;
}

// One node on its own: fields, key order inside it, zero bytes after the entries.
bool Checker::check_node(std::uint32_t number, std::uint32_t parent) {
    const std::uint8_t* node = page(number);
    int internal = get_u16(node + N_INTERNAL);
    int count = get_u16(node + N_COUNT);
    bool ok = true;
    if (internal > 1) problem("page %u: internal %d", number, internal), ok = false;
    // Returns at once, because the count bounds the key loop and the zero check below; a wrong one
    // could lead them outside the page.
    if (count < 1 || count >= max_keys) {
        problem("page %u: count %d", number, count);
        return false;
    }
    if (get_u32(node + N_PARENT) != parent)
        problem("page %u: parent %u, want %u", number, get_u32(node + N_PARENT), parent), ok = false;
    // Equal neighbours pass; only a descending pair is a problem.
    for (int i = 1; i < count; ++i)
        if (compare(key(node, i - 1), key(node, i)) > 0)
            problem("page %u: key %d orders before key %d", number, i, i - 1), ok = false;
    if (!all_zero(key(node, count), node + PAGE_SIZE))
        problem("page %u: bytes after the entries not zero", number), ok = false;
    return ok;
}

// Level by level from the root: each node once, parents, equal depth of leaves, the
// neighbour chains.
bool Checker::check_levels(std::uint32_t root) {
    // Also guards against cycles and shared children, which would otherwise be expanded again on
    // each level.
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> level{root};
    std::vector<std::uint32_t> parents{0};
    const std::uint8_t* h = page(1);
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        bool ok = true;
        for (std::size_t i = 0; i < level.size(); ++i) {
            std::uint32_t number = level[i];
            if (!page_exists(number)) {
                problem("page %u: beyond the file (child of %u)", number, parents[i]);
                return false;
            }
            if (!seen.insert(number).second) {
                problem("page %u: reached twice", number);
                return false;
            }
            // check_node stands before `&& ok` so that it still runs for the rest of the level
            // after one node has failed.
            ok = check_node(number, parents[i]) && ok;
        }
        if (!ok) return false;
        bool internal = get_u16(page(level[0]) + N_INTERNAL) != 0;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::uint8_t* node = page(level[i]);
            if ((get_u16(node + N_INTERNAL) != 0) != internal)
                problem("page %u: leaves at different depths", level[i]), ok = false;
            // The chain crosses parent boundaries. For a level of pages 5, 2, 7, page 2 wants prev
            // 5 and next 7, while page 5 wants prev 0 and page 7 wants next 0.
            std::uint32_t want_prev = i > 0 ? level[i - 1] : 0;
            std::uint32_t want_next = i + 1 < level.size() ? level[i + 1] : 0;
            if (get_u32(node + N_PREV) != want_prev)
                problem("page %u: prev %u, want %u", level[i], get_u32(node + N_PREV), want_prev), ok = false;
            if (get_u32(node + N_NEXT) != want_next)
                problem("page %u: next %u, want %u", level[i], get_u32(node + N_NEXT), want_next), ok = false;
        }
        if (!ok) return false;
        if (!internal) {
            if (get_u32(h + H_FIRST_LEAF) != level.front())
                problem("header: first_leaf %u, want %u", get_u32(h + H_FIRST_LEAF), level.front());
            if (get_u32(h + H_LAST_LEAF) != level.back())
                problem("header: last_leaf %u, want %u", get_u32(h + H_LAST_LEAF), level.back());
            // Bounded by the pages really in the file, so a huge next_page in the header does not
            // make the loop run on.
            std::uint64_t pages = data.size() / PAGE_SIZE;
            for (std::uint32_t p = 2; p < next_page && p <= pages; ++p)
                if (!seen.count(p)) problem("page %u: not in the tree", p);
            // True means that the tree can be walked; wrong leaf pointers in the header or stray
            // pages were reported but do not prevent that.
            return true;
        }
        std::vector<std::uint32_t> below;
        std::vector<std::uint32_t> below_parents;
        for (std::uint32_t number : level) {
            const std::uint8_t* node = page(number);
            for (int j = 0; j <= get_u16(node + N_COUNT); ++j) {
                below.push_back(pointer(node, j));
                below_parents.push_back(number);
            }
        }
        level.swap(below);
        parents.swap(below_parents);
    }
    problem("tree deeper than %d levels", MAX_DEPTH);
    return false;
}

// Keys in key order across the tree, with their record pointers; run on a tree whose
// levels are sound, so the recursion is bounded by its depth.
void Checker::walk_in_order(std::uint32_t number) {
    const std::uint8_t* node = page(number);
    int count = get_u16(node + N_COUNT);
    auto emit = [&](int i, std::uint32_t record) {
        IndexEntry entry;
        entry.key.assign(reinterpret_cast<const char*>(key(node, i)), key_length);
        entry.record = record;
        if (!entries.empty() &&
            compare(reinterpret_cast<const std::uint8_t*>(entries.back().key.data()), key(node, i)) > 0)
            problem("page %u: key %d orders before the key preceding it in the tree", number, i);
        entries.push_back(entry);
    };
    if (get_u16(node + N_INTERNAL) == 0) {
        std::uint32_t left_ptr = pointer(node, 0);
        // An internal key's own slots hold child pages, so its record is kept as left_ptr of the
        // next leaf in key order. With key K between leaves (a, b) and (c, d), K is entry 2 with
        // record 0 until the second leaf supplies it. The leftmost leaf has no such key before it.
        if (pending >= 0) entries[pending].record = left_ptr;
        else if (!first_leaf_seen && left_ptr != 0)
            problem("page %u: left_ptr %u of the leftmost leaf, want 0", number, left_ptr);
        pending = -1;
        first_leaf_seen = true;
        for (int i = 0; i < count; ++i) emit(i, pointer(node, i + 1));
        return;
    }
    for (int j = 0; j <= count; ++j) {
        walk_in_order(pointer(node, j));
        if (j < count) {
            emit(j, 0);
            pending = static_cast<int>(entries.size()) - 1;
        }
    }
}

} // namespace

bool check_index(const std::string& dos_path, std::string* report, std::vector<IndexEntry>* entries) {
    Checker checker;
    checker.report = report;
    HostFile file;
    if (!file_open(file, dos_path, OPEN_READ, SHARE_DENY_NONE)) {
        checker.problem("can't open %s", dos_path.c_str());
        return false;
    }
    std::int64_t size = file_size(file);
    // From here on page 1 lies wholly inside the data, which check_header relies on.
    if (size < PAGE_SIZE) {
        checker.problem("header: file of %lld bytes", static_cast<long long>(size));
        return false;
    }
    checker.data.resize(static_cast<std::size_t>(size));
    if (file_read(file, checker.data.data(), checker.data.size()) != size) {
        checker.problem("can't read %s", dos_path.c_str());
        return false;
    }
    if (!checker.check_header()) return false;
    const std::uint8_t* h = checker.page(1);
    std::uint32_t root = get_u32(h + H_ROOT);
    // Root 0 is the state b_build leaves behind: no leaves, and next_page 2 because only the
    // header page exists.
    if (root == 0) {
        if (get_u32(h + H_FIRST_LEAF) != 0 || get_u32(h + H_LAST_LEAF) != 0)
            checker.problem("header: empty tree with first_leaf %u, last_leaf %u",
                            get_u32(h + H_FIRST_LEAF), get_u32(h + H_LAST_LEAF));
        if (checker.next_page != 2) checker.problem("header: empty tree with next_page %u", checker.next_page);
    } else if (checker.check_levels(root)) {
        checker.walk_in_order(root);
    }
    // If the levels were unsound the walk did not run and the caller gets an empty list. The
    // earlier returns leave the caller's vector as it was.
    if (entries) *entries = std::move(checker.entries);
    return checker.problems == 0;
}

} // namespace kesp
