// Damaged index files: truncated at every length, fields made impossible, cycles,
// random bytes. The engine must stop, never loop or step outside a page, hold no page
// pinned afterwards, never report a key with a wrong record, and say the file is
// damaged; the checker must name the fault.
#include "index_fixture.hpp"

#include <functional>
#include <random>

using namespace kesp;
using namespace kesp_test;

namespace {

// A node entry is a key and a 4-byte pointer, 404 bytes here, so MAX_KEYS is 2027 / 404 = 5. A
// node is split or evened out on reaching that number, so a sound file stores at most 4 keys in a
// node, and a stored count of 5 is already a fault.
constexpr int KEY_LENGTH = 400;   // five keys a node: thirty keys make three levels
constexpr int MAX_KEYS = 2027 / (KEY_LENGTH + 4);

struct Sound {
    std::string bytes;
    std::vector<std::string> keys;   // key i carries record i + 1
};

// A sound three-level file of long keys.
const Sound& sound_file() {
    // Built on the first call and shared by the tests, which must work on copies of it. The fixed
    // seed gives the same tree on each run.
    static Sound sound = [] {
        Sound s;
        TempDir dir;
        std::mt19937 rng(7);
        IndexFile slot = b_open(dir.file("SOUND.IDX"), KEY_LENGTH, 0);
        for (std::uint32_t i = 0; i < 30; ++i) {
            std::string key = ordered_key(rng() % 100000, KEY_LENGTH, static_cast<char>('a' + i % 26));
            // A refused key leaves an empty string in its place, so that position i keeps matching
            // record i + 1; exercise() skips it.
            if (insert_key(slot, key.data(), i + 1, true) == 1) s.keys.push_back(key);
            else s.keys.push_back(std::string());
        }
        // The close comes before the read, since pages may still be only in the cache until then.
        b_close(slot);
        s.bytes = read_file(dir.file("SOUND.IDX"));
        return s;
    }();
    return sound;
}

// Lost keys and refused insertions are acceptable answers from a damaged file; a wrong record is
// not, so it has its own count.
struct Outcome {
    int not_found = 0;        // stored keys b_find did not find
    int wrong = 0;            // keys found with a wrong record or key
    int refused = 0;          // insertions that returned -1
    bool damaged = false;
};

// Every stored key looked up, then insertions enough to split nodes, then close.
Outcome exercise(const std::string& file, const std::vector<std::string>& keys, int key_length) {
    Outcome out;
    IndexFile slot = b_open(file, key_length, 0);
    // Slot 0 is expected because no other index is open: each call closes its own before it
    // returns.
    EXPECT_EQ(slot, 0);
    if (slot != 0) return out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) continue;
        std::uint32_t record = 0;
        // A search that meets the damage says so, and only then.
        const bool damaged_before = index_damaged(slot);
        IndexError error;
        int found = b_find(slot, keys[i].data(), &record, &error);
        EXPECT_TRUE(!error || (error.code == INDEX_DAMAGED && index_damaged(slot)));
        EXPECT_TRUE(damaged_before || !index_damaged(slot) || error.code == INDEX_DAMAGED);
        // curr_key leaves the buffer alone when there is no cursor, so a search that claims
        // success without one leaves question marks and counts as wrong.
        std::string current(keys[i].size(), '?');
        curr_key(slot, current.data());
        EXPECT_EQ(pinned_count(), 0);
        if (found != 1) ++out.not_found;
        else if (record != i + 1 || current != keys[i]) ++out.wrong;
        // A key just above this one: the search may run past the end of a leaf.
        std::string above = keys[i];
        // '~' sorts after the letters that fill the sound file's keys, so the changed key falls
        // just above the stored one. Its result is not judged, only that no page stays pinned.
        above.back() = '~';
        b_find(slot, above.data(), &record);
        curr_key(slot, current.data());
        EXPECT_EQ(pinned_count(), 0);
    }
    // The product is reduced before the sum, so the numbers run from 200000 to 287109 (n = 11:
    // 87109 + 200000). The sound file's keys start below 100000, so there all twelve go in at the
    // right-hand end and overfill the last leaf.
    for (std::uint32_t n = 0; n < 12; ++n) {
        std::string key = ordered_key(200000 + n * 7919 % 100000, static_cast<int>(keys[0].size()), 'z');
        IndexError error;
        if (insert_key(slot, key.data(), 500 + n, true, &error) < 0) {
            ++out.refused;
            EXPECT_EQ(error.code, INDEX_DAMAGED);
        } else {
            EXPECT_FALSE(error);
        }
        EXPECT_EQ(pinned_count(), 0);
    }
    // Asked before the close, which gives up the slot.
    out.damaged = index_damaged(slot);
    b_close(slot);
    EXPECT_EQ(pinned_count(), 0);
    return out;
}

using Damaged = IndexTest;

// Shows that exercise() loses and refuses nothing on the unharmed file, so that the counts in the
// other tests come from the damage. The second check covers the tree after the twelve insertions.
TEST_F(Damaged, SoundFileIsTheBase) {
    const Sound& s = sound_file();
    write_file(path(), s.bytes);
    EXPECT_EQ(tree_depth(s.bytes), 3);
    std::string report;
    ASSERT_TRUE(check_index(path(), &report)) << report;
    Outcome out = exercise(path(), s.keys, KEY_LENGTH);
    EXPECT_EQ(out.not_found + out.wrong + out.refused, 0);
    EXPECT_FALSE(out.damaged);
    EXPECT_TRUE(check_index(path(), &report)) << report;
}

TEST_F(Damaged, TruncatedAtEveryLength) {
    const Sound& s = sound_file();
    for (std::size_t length = 0; length < s.bytes.size(); ++length) {
        // Written anew each round, since the insertions of the round before may have changed the
        // file. Length 0 counts as damage too: an empty file is not treated like a missing one,
        // which becomes a new index.
        write_file(path(), s.bytes.substr(0, length));
        Outcome out = exercise(path(), s.keys, KEY_LENGTH);
        ASSERT_EQ(out.wrong, 0) << "length " << length;
        // Every page lies on the path of some key: a lost page is always noticed.
        ASSERT_TRUE(out.damaged) << "length " << length;
        ASSERT_GT(out.not_found + out.refused, 0) << "length " << length;
        std::string report;
        ASSERT_FALSE(check_index(path(), &report));
    }
}

struct Mutation {
    const char* name;
    // Changes the file; given the pages of the root, its first child and the first leaf.
    std::function<void(std::string&, std::uint32_t root, std::uint32_t inner, std::uint32_t leaf)> apply;
    // Searched for as a part of the report, not compared with the whole of it.
    const char* report;      // what the checker says
    bool engine_notices;     // the engine's walks reach the fault
};

// Pages are numbered from 1, so at(2, 14) is 2048 + 14 = 2062.
std::size_t at(std::uint32_t page, std::size_t offset) { return page_at(page) + offset; }

// Offsets in a node: 0 internal flag, 2 parent, 6 prev, 10 next, 14 count, 16 left_ptr, entries
// from 20. In the header: 0 root, 4 key_length, 8 max_keys, 10 free_pages, 14 next_page. Five
// entries would end at 20 + 5 * 404 = 2040, so byte 2047 never belongs to one.
const Mutation mutations[] = {
    {"leaf_count_max_keys", [](std::string& b, auto, auto, auto leaf) { put_u16(b, at(leaf, 14), MAX_KEYS); },
     "count 5", true},
    {"leaf_count_zero", [](std::string& b, auto, auto, auto leaf) { put_u16(b, at(leaf, 14), 0); },
     "count 0", true},
    {"root_count_huge", [](std::string& b, auto root, auto, auto) { put_u16(b, at(root, 14), 0xFFFF); },
     "count 65535", true},
    {"internal_flag", [](std::string& b, auto root, auto, auto) { put_u16(b, at(root, 0), 2); },
     "internal 2", true},
    {"root_points_to_itself", [](std::string& b, auto root, auto, auto) { put_u32(b, at(root, 16), root); },
     "reached twice", true},
    {"parent_child_cycle",
     [](std::string& b, auto root, auto inner, auto) {
         // Both links are changed, so the loop closes going down (root, inner, root) as well as
         // through the parents.
         put_u32(b, at(root, 2), inner);
         put_u32(b, at(inner, 16), root);
     },
     "parent", true},
    {"wrong_parent", [](std::string& b, auto, auto inner, auto leaf) { put_u32(b, at(leaf, 2), inner + 50); },
     "parent", true},
    {"child_page_zero", [](std::string& b, auto, auto inner, auto) { put_u32(b, at(inner, 16), 0); },
     "beyond the file", true},
    {"child_beyond_next_page", [](std::string& b, auto, auto inner, auto) { put_u32(b, at(inner, 16), 100000); },
     "beyond the file", true},
    {"child_is_header", [](std::string& b, auto, auto inner, auto) { put_u32(b, at(inner, 16), 1); },
     "beyond the file", true},
    {"leaf_next_to_itself", [](std::string& b, auto, auto, auto leaf) { put_u32(b, at(leaf, 10), leaf); },
     "next", true},
    {"keys_out_of_order",
     [](std::string& b, auto, auto, auto leaf) {
         // Swaps the first two keys but leaves their pointers in place, so each key now stands
         // beside the other's record.
         std::string first = b.substr(at(leaf, 20), KEY_LENGTH);
         b.replace(at(leaf, 20), KEY_LENGTH, b.substr(at(leaf, 20 + KEY_LENGTH + 4), KEY_LENGTH));
         b.replace(at(leaf, 20 + KEY_LENGTH + 4), KEY_LENGTH, first);
     },
     "orders before", false},
    {"bytes_after_entries", [](std::string& b, auto, auto, auto leaf) { b[at(leaf, 2047)] = 1; },
     "not zero", false},
    {"header_root_is_header", [](std::string& b, auto, auto, auto) { put_u32(b, 0, 1); }, "beyond the file", true},
    {"header_root_beyond", [](std::string& b, auto, auto, auto) { put_u32(b, 0, 0x7FFFFFFF); }, "beyond the file", true},
    {"header_next_page_huge", [](std::string& b, auto, auto, auto) { put_u32(b, 14, 0xFFFFFFFF); }, "next_page", true},
    {"header_key_length", [](std::string& b, auto, auto, auto) { put_u16(b, 4, 2000); }, "key_length 2000", true},
    {"header_max_keys", [](std::string& b, auto, auto, auto) { put_u16(b, 8, 500); }, "max_keys 500", true},
    {"header_free_pages_pinned", [](std::string& b, auto, auto, auto) { put_u32(b, 10, 0x7FFFFFF0); },
     "free_pages", true},
};

// Found by googletest through the argument's namespace; failures then show the name instead of the
// raw bytes of the struct.
void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

class MutationTest : public IndexTest, public ::testing::WithParamInterface<Mutation> {};

TEST_P(MutationTest, EngineStopsAndCheckerNamesTheFault) {
    const Mutation& m = GetParam();
    const Sound& s = sound_file();
    std::string bytes = s.bytes;
    std::uint32_t root = u32_at(bytes, 0);
    // The root's left_ptr leads to the middle level only because the tree has three levels; the
    // leaf comes from first_leaf in the header.
    std::uint32_t inner = u32_at(bytes, page_at(root) + 16);
    std::uint32_t leaf = u32_at(bytes, 20);
    m.apply(bytes, root, inner, leaf);
    write_file(path(), bytes);

    // The checker runs first, because the insertions in exercise() could change the file it is to
    // judge.
    std::string report;
    EXPECT_FALSE(check_index(path(), &report));
    EXPECT_NE(report.find(m.report), std::string::npos) << report;

    Outcome out = exercise(path(), s.keys, KEY_LENGTH);
    // Compared both ways: a fault marked as unnoticed must also leave the index unflagged.
    EXPECT_EQ(out.damaged, m.engine_notices);
    if (m.engine_notices) {
        EXPECT_GT(out.not_found + out.refused, 0);
    }
    // With swapped keys a search can succeed and return the neighbour's record, so only that case
    // may count wrong answers.
    if (std::string(m.name) != "keys_out_of_order") {
        EXPECT_EQ(out.wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, MutationTest, ::testing::ValuesIn(mutations),
                         [](const auto& info) { return std::string(info.param.name); });

// Random bytes under a plausible header, and sound files with random bytes changed:
// whatever happens, the operations end and hold no pages.
TEST_F(Damaged, RandomBytes) {
    const Sound& s = sound_file();
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        std::string bytes;
        int key_length = KEY_LENGTH;
        std::vector<std::string> keys;
        // Odd seeds change 1 to 16 bytes of the sound file; even seeds build a file of 1 to 12
        // pages from nothing.
        if (seed % 2) {
            bytes = s.bytes;
            keys = s.keys;
            for (unsigned n = 1 + rng() % 16; n > 0; --n) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        } else {
            key_length = static_cast<int>(rng() % 12);
            int pages = 1 + static_cast<int>(rng() % 12);
            bytes.resize(page_at(static_cast<std::uint32_t>(pages) + 1));
            for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? rng() : 0);
            std::string header(28, '\0');
            // The root is drawn from 2 to pages + 1, and the last of these lies just beyond the
            // file. With one page, the header alone, the root is always page 2, which is not
            // there.
            put_u32(header, 0, 2 + rng() % pages);
            put_u16(header, 4, static_cast<std::uint16_t>(key_length));
            put_u16(header, 6, static_cast<std::uint16_t>(rng() % (key_length + 1)));
            put_u16(header, 8, static_cast<std::uint16_t>(2027 / (key_length + 4)));
            put_u32(header, 14, static_cast<std::uint32_t>(pages) + 1);
            bytes.replace(0, 28, header);
            for (int p = 2; p <= pages; ++p) {
                std::string node(20, '\0');
                put_u16(node, 0, static_cast<std::uint16_t>(rng() % 2));
                // Links run from 0 to pages + 1, so they include no page, the header and one page
                // past the end, besides loops among real nodes.
                put_u32(node, 2, rng() % (pages + 2));
                put_u32(node, 6, rng() % (pages + 2));
                put_u32(node, 10, rng() % (pages + 2));
                put_u16(node, 14, static_cast<std::uint16_t>(1 + rng() % (2027 / (key_length + 4))));
                put_u32(node, 16, rng() % (pages + 2));
                bytes.replace(page_at(static_cast<std::uint32_t>(p)), 20, node);
                // Child pointers among the pages, keys from a few byte values.
                int entry = key_length + 4;
                // With 8-byte keys an entry takes 12 bytes and 2028 / 12 = 169, so i stops at 167
                // and 168 entries are filled, the max_keys of such a node.
                for (int i = 0; i + 1 < (2048 - 20) / entry; ++i) {
                    std::size_t e = page_at(static_cast<std::uint32_t>(p)) + 20 + static_cast<std::size_t>(i * entry);
                    for (int k = 0; k < key_length; ++k) bytes[e + k] = static_cast<char>(rng() % 3);
                    put_u32(bytes, e + key_length, rng() % (pages + 2));
                }
            }
            for (int k = 0; k < 20; ++k) {
                // At least one byte even when key_length is 0, because exercise() skips empty keys
                // and takes its insertion length from the first one.
                std::string key(static_cast<std::size_t>(std::max(key_length, 1)), '\0');
                for (char& c : key) c = static_cast<char>(rng() % 3);
                keys.push_back(key);
            }
        }
        write_file(path(), bytes);
        // The outcome is dropped, since random contents have no right answers to compare with; the
        // expectations inside exercise() are the test.
        exercise(path(), keys, key_length);
        // Stops at the first failing seed, which the trace names.
        if (HasFailure()) return;
    }
}

} // namespace
