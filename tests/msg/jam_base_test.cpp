// Reading JAM bases: the real sample base at every stage, damaged bases, every
// truncation, the files that may be opened, and Kesp's position file.
#include "msg/jam_base.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "support/jam_builder.hpp"
#include "support/support.hpp"

namespace {

using namespace kesp;
using kesp_test::JamTestBase;
using kesp_test::JamTestFiles;
using kesp_test::TempDir;
using kesp_test::jam_netmail;

// A missing subfield comes back as "(none)", so a failed comparison shows the difference between
// an absent field and one that is present but empty.
std::string data_of(const JamRead& read, std::uint16_t id) {
    const JamSubfield* field = find_subfield(read.message.subfields, id);
    return field ? field->data : "(none)";
}

// What a test knows of one message of the sample base.
struct Known {
    // The number jam_read_message is asked for, which is the position in the index counted from 1.
    // It need not equal the number stored in the message's own header.
    std::uint32_t number;
    std::uint32_t attribute;
    const char* from;
    const char* to;
    const char* orig;
    const char* dest;
    const char* text;
};

struct Stage {
    const char* folder;
    // Checked twice: against the number of index records and against the number of messages that
    // read. A sample with an empty index slot could not satisfy both with one value.
    std::uint32_t count;
    // Lists selected messages, not the whole base. The rest still have to read without error, but
    // their contents are not compared.
    std::vector<Known> known;
    // Subfields of one message as (number, id, data).
    std::vector<std::tuple<std::uint32_t, std::uint16_t, const char*>> fields;
};

TEST(JamRealBase, EveryStageReads) {
    const std::string root = kesp_test::realdata_dir();
    if (root.empty()) GTEST_SKIP() << "no real data folder";
    // Attributes are compared as whole 32-bit words, so every flag counts. Message 1 shows this:
    // 0x02000014 in the first stage becomes 0x82000014 in stage3-maint, the same word with the top
    // bit set, while its names, addresses and text stay as they were.
    const std::vector<Stage> stages = {
        {"stage1-toss4", 4,
         {{1, 0x02000014, "Alice Sender", "Test Sysop", "2:5020/1", "2:5020/9999",
           "Hello sysop,\rthis is test netmail number one.\r"},
          {2, 0x02000014, "Bob Remote", "Test Sysop", "1:123/456.7", "2:5020/9999", "Line one of msg two\rLine two\r"},
          {4, 0x02000014, "Eve", "Point User", "2:5020/1", "2:5020/9999.3", "To a point.\r"}},
         {{1, JAM_SF_MSGID, "2:5020/1.0 3b0ed300"}}},
        {"stage2-toss7", 7,
         {{5, 0x02000014, "Alice Sender", "Test Sysop", "2:5020/1", "2:5020/9999", "Thanks for the first netmail.\r"},
          {6, 0x02000114, "Frank", "Grace", "2:5020/1.5", "3:633/2", "Crash flagged transit.\r"},
          {7, 0x020000b0, "Heidi", "Ivan", "2:5020/1", "2:5030/88", "Kill-sent hold transit.\r"}},
         {{5, JAM_SF_REPLY, "2:5020/1.0 3b0ed300"},
          {5, JAM_SF_KLUDGE, "Via 2:5020/1 @20270104.031600 TestRouter 1.0"},
          {6, JAM_SF_PID, "TestEdit 0.1"},
          {6, JAM_SF_KLUDGE, "FLAGS DIR"}}},
        // Message 1 deleted by the maintenance run, the base header's password CRC
        // drifted by the tosser's sign errors: neither stops a read.
        {"stage3-maint", 7, {{1, 0x82000014, "Alice Sender", "Test Sysop", "2:5020/1", "2:5020/9999",
                              "Hello sysop,\rthis is test netmail number one.\r"}}, {}},
        // The posted message's header says 4; its number is its index position, 8. Its
    // subfield length counts each subfield's header twice; all ten are read.
        {"stage4-jamnntpd-post", 8,
         {{8, 0x02000005, "Test Sysop", "Kim Remote", "2:5020/9999", "2:5040/12", "Hello from jamnntpd.\r"}},
         {{8, JAM_SF_PID, "JamNNTPd/Linux 1"}, {8, JAM_SF_KLUDGE, "REPLYADDR test@example.invalid"},
          {8, JAM_SF_KLUDGE, "TZUTC: 0000"}}},
        {"stage5-specbase-jamnntpd-post", 1,
         {{1, 0x02000005, "Test Sysop", "Kim Remote", "2:5020/9999", "2:5040/12", "Please route me.\r"}}, {}},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.folder);
        JamBase base;
        std::string error;
        // Opened with writable false, so reading must not depend on write access to the sample
        // files. A failed open ends the whole test, since the later checks would have no base to
        // work on.
        ASSERT_TRUE(jam_open(base, root + "/jam-crashmail/" + stage.folder + "/NETMAIL", false, error)) << error;
        EXPECT_EQ(jam_index_count(base), stage.count);
        std::map<std::uint32_t, JamRead> reads;
        for (std::uint32_t number : jam_numbers_after(base, 0)) {
            JamRead read;
            ASSERT_EQ(jam_read_message(base, number, read, error), JAM_OK) << number << ": " << error;
            EXPECT_EQ(read.number, number);
            reads[number] = read;
        }
        // The map keeps one entry per number, so this also fails if jam_numbers_after lists a
        // number twice. It has to stay ahead of the lookups below, because operator[] adds an
        // entry for a number that was not read.
        EXPECT_EQ(reads.size(), stage.count);
        for (const Known& k : stage.known) {
            const JamRead& read = reads[k.number];
            EXPECT_EQ(read.message.header.attribute, k.attribute) << k.number;
            EXPECT_EQ(data_of(read, JAM_SF_SENDER), k.from) << k.number;
            EXPECT_EQ(data_of(read, JAM_SF_RECEIVER), k.to) << k.number;
            EXPECT_EQ(data_of(read, JAM_SF_ORIG_ADDRESS), k.orig) << k.number;
            EXPECT_EQ(data_of(read, JAM_SF_DEST_ADDRESS), k.dest) << k.number;
            EXPECT_EQ(read.message.text, k.text) << k.number;
        }
        for (const auto& [number, id, data] : stage.fields) {
            bool found = false;
            // An id can occur several times in one message, as the two JAM_SF_KLUDGE rows for
            // message 8 show. The whole list is therefore searched for a subfield matching in both
            // id and data, instead of taking one by id through data_of.
            for (const JamSubfield& f : reads[number].message.subfields) found = found || (f.id == id && f.data == data);
            EXPECT_TRUE(found) << number << " lacks subfield " << id << " " << data;
        }
    }
}

// A small base of three messages, message 2 damaged as each case says.
struct DamageCase {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // one edits the raw bytes of the files in memory, before they are written to disk.
    void (*damage)(JamTestFiles& files, const std::vector<kesp_test::JamTestIndex>& index);
    JamResult result;
    const char* detail;   // after "<base>: message 2: "
};

// The damage table depends on the exact lengths here. Message 2 has 13 + 12 + 15 + 15 + 11 = 66
// bytes of subfields, each being 8 bytes of header plus its data. The .jhr has 1024 + 3 * 76 + 65
// + 66 + 68 = 1451 bytes, and the texts take 7 + 8 + 7 = 22 bytes, so message 2's text starts at
// 7. Changing any string means working out the expected details again.
JamTestBase three_messages() {
    JamTestBase base;
    base.messages = {jam_netmail("Alice", "2:280/2", "Bob", "2:280/1", "One", "First.\r"),
                     jam_netmail("Carol", "2:280/3", "Dave", "2:280/1", "Two", "Second.\r"),
                     jam_netmail("Erin", "2:280/4", "Frank", "2:280/1", "Three", "Third.\r")};
    return base;
}

TEST(JamDamagedBase, EachDamageIsNamedAndTheRestReads) {
    // Offset 12 in .jdx is the second half of message 2's 8-byte record, its header offset. Within
    // a message header, 8 is the subfield length, 60 the text offset and 64 the text length. In 76
    // + 13 + 4, the 76 skips the fixed header, 13 the "Carol" subfield, and 4 reaches the length
    // field of the next one.
    const DamageCase cases[] = {
        {"index outside .jhr",
         [](JamTestFiles& f, const auto&) { kesp_test::put_u32(f.jdx, 12, 99999); }, JAM_DAMAGED,
         "the index points at 99999, outside the 1451 bytes of .jhr"},
        {"index into the base header",
         [](JamTestFiles& f, const auto&) { kesp_test::put_u32(f.jdx, 12, 100); }, JAM_DAMAGED,
         "the index points at 100, outside the 1451 bytes of .jhr"},
        {"subfield overruns",   // the receiver's length, the second subfield
         [](JamTestFiles& f, const auto& index) { kesp_test::put_u32(f.jhr, index[1].header_offset + 76 + 13 + 4, 200); },
         JAM_DAMAGED, "subfield 3 of 200 bytes at 13 runs past the 66 bytes of subfields"},
        {"subfield length past .jhr",
         [](JamTestFiles& f, const auto& index) { kesp_test::put_u32(f.jhr, index[1].header_offset + 8, 5000); },
         JAM_DAMAGED, "the header's 5000 bytes of subfields run past the end of .jhr"},
        {"text beyond .jdt",
         [](JamTestFiles& f, const auto& index) { kesp_test::put_u32(f.jhr, index[1].header_offset + 60, 5000); },
         JAM_DAMAGED, "the text at 5000 of 8 bytes runs past the 22 bytes of .jdt"},
        {"text too long",
         [](JamTestFiles& f, const auto& index) { kesp_test::put_u32(f.jhr, index[1].header_offset + 64, 0xFFFFFFFF); },
         JAM_DAMAGED, "the text at 7 of 4294967295 bytes runs past the 22 bytes of .jdt"},
        {"header signature",
         [](JamTestFiles& f, const auto& index) { f.jhr[index[1].header_offset + 1] = 'X'; }, JAM_DAMAGED,
         "the header's signature is not JAM"},
        {"no header", [](JamTestFiles& f, const auto&) { f.jdx.replace(8, 8, std::string(8, '\xFF')); },
         JAM_NO_MESSAGE, ""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        JamTestFiles files = kesp_test::jam_test_files(three_messages());
        // The index is parsed before the damage is applied, so header_offset still gives the true
        // place of message 2 even when the case overwrites .jdx.
        c.damage(files, kesp_test::jam_test_index(files.jdx));
        kesp_test::write_jam_files(dir.file("NETMAIL"), files);
        JamBase base;
        std::string error;
        // Damage to one message must not stop the open. It may surface only when that message is
        // read.
        ASSERT_TRUE(jam_open(base, dir.file("NETMAIL"), false, error)) << error;
        JamRead read;
        EXPECT_EQ(jam_read_message(base, 2, read, error), c.result);
        if (c.result == JAM_DAMAGED) {
            EXPECT_EQ(error, dir.file("NETMAIL") + ": message 2: " + c.detail);
        }
        // Both neighbours are read through the same base and into the same JamRead as the failed
        // read, so nothing left over from message 2 may show up in their results.
        for (std::uint32_t other : {1u, 3u}) {
            ASSERT_EQ(jam_read_message(base, other, read, error), JAM_OK) << other << ": " << error;
            EXPECT_EQ(read.message.text, other == 1 ? "First.\r" : "Third.\r");
        }
    }
}

TEST(JamDamagedBase, BaseHeaderDamageStopsTheOpen) {
    TempDir dir;
    JamTestFiles files = kesp_test::jam_test_files(three_messages());
    // Turns the signature "JAM" into "JAN". Unlike damage to a single message, this makes the base
    // unusable as a whole, so the error names no message number.
    files.jhr[2] = 'N';
    kesp_test::write_jam_files(dir.file("NETMAIL"), files);
    JamBase base;
    std::string error;
    EXPECT_FALSE(jam_open(base, dir.file("NETMAIL"), false, error));
    EXPECT_EQ(error, dir.file("NETMAIL") + ": the base header's signature is not JAM");
}

// Every message of a base cut at any length reads as it was or is named damaged; the
// numbers whose index records were cut away are not there.
TEST(JamDamagedBase, TruncatedAtEveryLength) {
    TempDir dir;
    JamTestBase test_base = three_messages();
    // Gives message 2 one more subfield than its neighbours, adding 8 + 15 = 23 bytes and so more
    // places where a cut falls inside a subfield.
    test_base.messages[1].subfields.push_back({JAM_SF_KLUDGE, "CHRS: LATIN-1 2"});
    const JamTestFiles whole = kesp_test::jam_test_files(test_base);
    const std::string path = dir.file("NETMAIL");
    kesp_test::write_jam_files(path, whole);
    std::map<std::uint32_t, JamMessage> intact;
    {
        // The reference copies come from the reader itself, so this test shows that a cut never
        // changes a result silently. Whether the values are right is for the other tests. The
        // inner scope destroys this base before its files are overwritten.
        JamBase base;
        std::string error;
        ASSERT_TRUE(jam_open(base, path, false, error)) << error;
        for (std::uint32_t n = 1; n <= 3; ++n) {
            JamRead read;
            ASSERT_EQ(jam_read_message(base, n, read, error), JAM_OK);
            intact[n] = read.message;
        }
    }
    // Pointers to members let one loop cut each of the three files in turn while the other two
    // stay whole, so a failure can be traced to a single file.
    std::string JamTestFiles::*members[] = {&JamTestFiles::jhr, &JamTestFiles::jdt, &JamTestFiles::jdx};
    for (auto member : members) {
        for (std::size_t length = 0; length < (whole.*member).size(); ++length) {
            JamTestFiles cut = whole;
            (cut.*member).resize(length);
            kesp_test::write_jam_files(path, cut);
            JamBase base;
            std::string error;
            if (!jam_open(base, path, false, error)) {
                // The only cut that may stop the open is one inside the 1024-byte base header. An
                // empty .jdt or .jdx must still open.
                ASSERT_TRUE(member == &JamTestFiles::jhr && length < 1024) << length << ": " << error;
                EXPECT_EQ(error, path + ": the base header ends after " + std::to_string(length) + " of 1024 bytes");
                continue;
            }
            const std::uint32_t listed = static_cast<std::uint32_t>(jam_numbers_after(base, 0).size());
            // A partly cut index record does not count. With .jdx cut to 15 bytes, 15 / 8 = 1
            // message is listed, and the 7 bytes left of the second record are ignored. Cuts in
            // the other two files leave all three numbers listed.
            EXPECT_EQ(listed, member == &JamTestFiles::jdx ? length / 8 : 3u);
            for (std::uint32_t n = 1; n <= 3; ++n) {
                JamRead read;
                JamResult result = jam_read_message(base, n, read, error);
                if (n > listed) {
                    EXPECT_EQ(result, JAM_NO_MESSAGE) << length;
                } else if (result == JAM_OK) {
                    // A message whose bytes lie wholly before the cut may still read, but then it
                    // has to be complete. With .jdt cut to 15 bytes, the texts at 0 and 7 fit,
                    // while the third, starting at 15, does not.
                    EXPECT_EQ(read.message.subfields, intact[n].subfields) << length;
                    EXPECT_EQ(read.message.text, intact[n].text) << length;
                } else {
                    EXPECT_EQ(result, JAM_DAMAGED) << length;
                    // Searching with rfind from position 0 tests for a prefix. The rest of the
                    // message varies with the place of the cut, so only the path and the message
                    // number are fixed here.
                    EXPECT_EQ(error.rfind(path + ": message " + std::to_string(n) + ": ", 0), 0u) << error;
                }
            }
        }
    }
}

TEST(JamOpen, OnlyPlainFilesAreOpened) {
    TempDir dir;
    const std::string path = dir.file("NETMAIL");
    kesp_test::write_jam_base(path, three_messages());
    JamBase base;
    std::string error;
    EXPECT_TRUE(jam_open(base, path, true, error)) << error;

    // A base without lastread file opens; one without index does not.
    ASSERT_EQ(::unlink((path + ".jlr").c_str()), 0);
    EXPECT_TRUE(jam_open(base, path, true, error)) << error;
    // The same JamBase was opened just before, while .jlr still existed, so this also fails if a
    // second open keeps a handle from the first.
    EXPECT_FALSE(base.jlr.is_open());
    // The index is moved, not deleted, because the links made below need a valid index to point
    // at. Their refusal then depends on the kind of link and not on bad contents.
    ASSERT_EQ(::rename((path + ".jdx").c_str(), dir.file("elsewhere.jdx").c_str()), 0);
    EXPECT_FALSE(jam_open(base, path, false, error));
    EXPECT_EQ(error, path + ".jdx: No such file or directory");

    // A link put in a file's place is never followed, for reading or writing.
    ASSERT_EQ(::symlink(dir.file("elsewhere.jdx").c_str(), (path + ".jdx").c_str()), 0);
    for (bool writable : {false, true}) {
        EXPECT_FALSE(jam_open(base, path, writable, error));
        EXPECT_EQ(error, path + ".jdx: a symbolic link, not followed");
    }
    // A second name would let a write change a file elsewhere: refused for writing only.
    ASSERT_EQ(::unlink((path + ".jdx").c_str()), 0);
    // Both names now refer to one file with a link count of 2. Unlinking the symbolic link above
    // removed just the link and left elsewhere.jdx in place.
    ASSERT_EQ(::link(dir.file("elsewhere.jdx").c_str(), (path + ".jdx").c_str()), 0);
    EXPECT_TRUE(jam_open(base, path, false, error)) << error;
    EXPECT_FALSE(jam_open(base, path, true, error));
    EXPECT_EQ(error, path + ".jdx: has more than one hard link");
}

TEST(JamPosition, KeptInAFileOfItsOwn) {
    TempDir dir;
    const std::string path = dir.file("NETMAIL");
    // Starts at a value other than 0, so the check below proves that a missing position file sets
    // the position to 0 and does not merely leave it alone.
    std::uint32_t position = 99;
    std::string error;
    EXPECT_TRUE(jam_read_position(path, position, error)) << error;
    EXPECT_EQ(position, 0u);

    // A leftover .kesp.new must neither block the next write nor survive it, and its contents must
    // not reach .kesp.
    kesp_test::write_file(path + ".kesp.new", "left by a run that was killed");
    ASSERT_TRUE(jam_write_position(path, 4294967295u, error)) << error;
    EXPECT_EQ(kesp_test::read_file(path + ".kesp"), "4294967295\n");
    EXPECT_FALSE(kesp_test::path_exists(path + ".kesp.new"));
    EXPECT_TRUE(jam_read_position(path, position, error)) << error;
    EXPECT_EQ(position, 4294967295u);

    // 4294967296 is one more than 32 bits can hold and must be refused, not wrapped to 0. An empty
    // file is an error as well, unlike a missing one, which reads as 0.
    for (const char* bad : {"", "abc\n", "12x\n", "4294967296\n", "12\n\n", "-1\n"}) {
        kesp_test::write_file(path + ".kesp", bad);
        EXPECT_FALSE(jam_read_position(path, position, error)) << bad;
        EXPECT_EQ(error, path + ".kesp: does not hold a message number");
    }
    // The closing newline is optional when reading, but no more than one is accepted: "17" passes
    // while "12\n\n" above does not.
    kesp_test::write_file(path + ".kesp", "17");
    EXPECT_TRUE(jam_read_position(path, position, error));
    EXPECT_EQ(position, 17u);

    ASSERT_EQ(::unlink((path + ".kesp").c_str()), 0);
    // The link's target holds a valid position, so the read can fail only because of the link.
    kesp_test::write_file(dir.file("other"), "5\n");
    ASSERT_EQ(::symlink(dir.file("other").c_str(), (path + ".kesp").c_str()), 0);
    EXPECT_FALSE(jam_read_position(path, position, error));
    EXPECT_EQ(error, path + ".kesp: a symbolic link, not followed");
    // Writing replaces the link itself, never what it points at.
    ASSERT_TRUE(jam_write_position(path, 6, error)) << error;
    EXPECT_EQ(kesp_test::read_file(dir.file("other")), "5\n");
    EXPECT_EQ(kesp_test::read_file(path + ".kesp"), "6\n");
}

} // namespace
