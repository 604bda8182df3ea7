// Writing JAM bases: each write path re-read and checked byte by byte against the
// format (CRCs, index, counts), the lock another program holds, a base changed since
// it was read, and writes that fail half-way.
#include "msg/jam_base.hpp"

#include <gtest/gtest.h>

#include "support/jam_builder.hpp"
#include "support/jam_lock.hpp"
#include "support/support.hpp"

namespace {

using namespace kesp;
using kesp_test::JamTestBase;
using kesp_test::JamTestFiles;
using kesp_test::TempDir;
using kesp_test::jam_netmail;
using kesp_test::jam_test_crc;
using kesp_test::jam_test_u32;

// A base of two tossed netmails, with CRCs as a peer gets them wrong.
JamTestBase tossed_base() {
    JamTestBase base;
    base.mod_counter = 41;
    base.messages = {
        jam_netmail("Alice", "2:280/2", "Bob", "2:280/1", "One", "First text.\r", {{JAM_SF_MSGID, "2:280/2 00000001"}}),
        jam_netmail("Carol", "2:280/3", "Dave", "2:280/9", "Two", "Second text.\r", {{JAM_SF_MSGID, "2:280/3 00000002"}}),
    };
    for (auto& m : base.messages) {
        m.attribute = 0x02000014;   // Private, Sent, netmail
        m.msgid_crc = 0x01020304;
        m.receiver_crc = 0x05060708;
    }
    return base;
}

struct Fixture : ::testing::Test {
    TempDir dir;
    std::string path = dir.file("NETMAIL");
    JamBase base;
    std::string error;

    void open(const JamTestBase& test_base) {
        kesp_test::write_jam_base(path, test_base);
        ASSERT_TRUE(jam_open(base, path, true, error)) << error;
    }
    JamRead read(std::uint32_t number) {
        JamRead out;
        EXPECT_EQ(jam_read_message(base, number, out, error), JAM_OK) << error;
        return out;
    }
    JamTestFiles files() const { return kesp_test::read_jam_files(path); }
};

// The header of index record `i` checked against the format: its CRCs are those of its
// subfields and its index record's that of its receiver.
void expect_sound(const JamTestFiles& f, std::size_t i, const std::string& msgid, const std::string& receiver) {
    const auto index = kesp_test::jam_test_index(f.jdx);
    ASSERT_LT(i, index.size());
    const std::uint32_t at = index[i].header_offset;
    EXPECT_EQ(f.jhr.substr(at, 4), std::string("JAM\0", 4));
    EXPECT_EQ(jam_test_u32(f.jhr, at + 16), jam_test_crc(msgid)) << "MSGID CRC";
    EXPECT_EQ(jam_test_u32(f.jhr, at + 20), 0xFFFFFFFFu) << "REPLY CRC of no REPLY";
    EXPECT_EQ(index[i].receiver_crc, jam_test_crc(receiver));
    const std::uint32_t text_at = jam_test_u32(f.jhr, at + 60), text_length = jam_test_u32(f.jhr, at + 64);
    EXPECT_LE(std::uint64_t{text_at} + text_length, f.jdt.size());
    EXPECT_LE(at + 76 + jam_test_u32(f.jhr, at + 8), f.jhr.size());
}

using JamWrite = Fixture;

TEST_F(JamWrite, SameSizeHeaderIsRewrittenInPlace) {
    open(tossed_base());
    const JamTestFiles before = files();
    JamRead message = read(1);
    JamMessage changed = message.message;
    changed.header.attribute = 0x02000101;   // Local, Crash, netmail
    ASSERT_EQ(jam_rewrite_message(base, message, changed, error), JAM_OK) << error;

    const JamTestFiles after = files();
    const std::uint32_t at = message.index.header_offset;
    EXPECT_EQ(after.jhr.size(), before.jhr.size());
    EXPECT_EQ(after.jdt, before.jdt);
    EXPECT_EQ(jam_test_u32(after.jhr, at + 52), 0x02000101u);
    EXPECT_EQ(jam_test_u32(after.jhr, 8), 42u) << "mod counter";
    EXPECT_EQ(jam_test_u32(after.jhr, 12), 2u) << "active";
    // Only the counter, the header's attribute and its (corrected) MSGID CRC changed,
    // and the index record, whose receiver CRC is corrected too.
    std::string expected = before.jhr;
    expected.replace(8, 4, after.jhr, 8, 4);
    expected.replace(at + 16, 4, after.jhr, at + 16, 4);
    expected.replace(at + 52, 4, after.jhr, at + 52, 4);
    EXPECT_EQ(after.jhr, expected);
    expect_sound(after, 0, "2:280/2 00000001", "Bob");
    EXPECT_EQ(after.jdx.substr(8), before.jdx.substr(8));
    EXPECT_EQ(read(1).message.header.attribute, 0x02000101u);
}

TEST_F(JamWrite, NewTextGoesToTheEndOfTheTexts) {
    open(tossed_base());
    const JamTestFiles before = files();
    JamRead message = read(2);
    JamMessage changed = message.message;
    changed.text = "Second text, longer now.\r\x01Via Kesp+ 2:280/1, Sep  9 2001 at 01:46\r";
    ASSERT_EQ(jam_rewrite_message(base, message, changed, error), JAM_OK) << error;
    const JamTestFiles after = files();
    EXPECT_EQ(after.jdt, before.jdt + changed.text);   // the old text stays where it was
    EXPECT_EQ(after.jhr.size(), before.jhr.size());
    const std::uint32_t at = message.index.header_offset;
    EXPECT_EQ(jam_test_u32(after.jhr, at + 60), before.jdt.size());
    EXPECT_EQ(jam_test_u32(after.jhr, at + 64), changed.text.size());
    EXPECT_EQ(read(2).message.text, changed.text);
    EXPECT_EQ(read(1).message.text, "First text.\r");
}

TEST_F(JamWrite, HeaderOfAnotherSizeIsAppended) {
    struct Case {
        const char* what;
        void (*change)(JamMessage&);
    } cases[] = {
        {"grows", [](JamMessage& m) { m.subfields.push_back({JAM_SF_PID, 0, "Kesp 1.44+"}); }},
        {"shrinks", [](JamMessage& m) { m.subfields.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(tossed_base());
        const JamTestFiles before = files();
        JamRead message = read(1);
        JamMessage changed = message.message;
        c.change(changed);
        changed.subfields[1].data = "Bob Receiver";   // the receiver, for the index CRC
        ASSERT_EQ(jam_rewrite_message(base, message, changed, error), JAM_OK) << error;

        const JamTestFiles after = files();
        const auto index = kesp_test::jam_test_index(after.jdx);
        EXPECT_EQ(index[0].header_offset, before.jhr.size()) << "repointed to the end of .jhr";
        EXPECT_EQ(after.jhr.size(), before.jhr.size() + message_header_size(changed.subfields));
        const bool has_msgid = find_subfield(changed.subfields, JAM_SF_MSGID) != nullptr;
        if (has_msgid) expect_sound(after, 0, "2:280/2 00000001", "Bob Receiver");
        EXPECT_EQ(index[0].receiver_crc, jam_test_crc("Bob Receiver"));
        // The old header: deleted, no text, everything else as it was.
        const std::uint32_t old = message.index.header_offset;
        EXPECT_EQ(jam_test_u32(after.jhr, old + 52), 0x82000014u);
        EXPECT_EQ(jam_test_u32(after.jhr, old + 64), 0u);
        std::string expected = before.jhr;
        expected.replace(8, 4, after.jhr, 8, 4);
        expected.replace(old + 52, 4, after.jhr, old + 52, 4);
        expected.replace(old + 64, 4, after.jhr, old + 64, 4);
        EXPECT_EQ(after.jhr.substr(0, before.jhr.size()), expected);
        EXPECT_EQ(jam_test_u32(after.jhr, 8), 42u);
        EXPECT_EQ(jam_test_u32(after.jhr, 12), 2u) << "one message replaced by one";
        EXPECT_EQ(after.jdt, before.jdt) << "the text is shared, not copied";

        JamRead again = read(1);
        EXPECT_EQ(again.message.subfields, changed.subfields);
        EXPECT_EQ(again.message.text, "First text.\r");
        EXPECT_EQ(again.header_size, message_header_size(changed.subfields));
        jam_close(base);
    }
}

TEST_F(JamWrite, NewMessageAtTheEnd) {
    JamTestBase test_base = tossed_base();
    test_base.base_msg_num = 500;
    test_base.messages.push_back({});
    test_base.messages.back().no_header = true;   // number 502 has no header
    open(test_base);
    const JamTestFiles before = files();
    JamMessage added;
    added.header.attribute = 0x02000005;
    added.header.date_written = 1000000000;
    added.header.message_number = 7;   // whatever it says, the number is the slot's
    added.subfields = {{JAM_SF_SENDER, 0, "Kesp"}, {JAM_SF_RECEIVER, 0, "Alice"}, {JAM_SF_SUBJECT, 0, "One"},
                       {JAM_SF_MSGID, 0, " 2:280/1 3b9aca00 "}};
    added.text = "Returned.\r";
    std::uint32_t number = 0;
    ASSERT_EQ(jam_add_message(base, added, number, error), JAM_OK) << error;
    EXPECT_EQ(number, 503u);

    const JamTestFiles after = files();
    ASSERT_EQ(after.jdx.size(), before.jdx.size() + 8);
    EXPECT_EQ(after.jdx.substr(0, before.jdx.size()), before.jdx);
    const auto index = kesp_test::jam_test_index(after.jdx);
    EXPECT_EQ(index[3].header_offset, before.jhr.size());
    expect_sound(after, 3, "2:280/1 3b9aca00", "Alice");   // CRC without the blanks around
    const std::uint32_t at = index[3].header_offset;
    EXPECT_EQ(jam_test_u32(after.jhr, at + 48), 503u);
    EXPECT_EQ(jam_test_u32(after.jhr, at + 60), before.jdt.size());
    EXPECT_EQ(after.jdt, before.jdt + "Returned.\r");
    EXPECT_EQ(jam_test_u32(after.jhr, 8), 42u);
    EXPECT_EQ(jam_test_u32(after.jhr, 12), 3u);
    EXPECT_EQ(after.jhr.substr(16, 1024 - 16), before.jhr.substr(16, 1024 - 16));
    EXPECT_EQ(read(503).message.text, "Returned.\r");
}

TEST_F(JamWrite, LockHeldByAnotherProgramWritesNothing) {
    open(tossed_base());
    const JamTestFiles before = files();
    JamRead message = read(1);
    JamMessage changed = message.message;
    changed.header.attribute |= JAM_ATTR_LOCAL;
    {
        kesp_test::JamLockHolder peer(path + ".jhr");
        EXPECT_EQ(jam_rewrite_message(base, message, changed, error), JAM_LOCKED);
        EXPECT_EQ(error, path + ": locked by another program");
        std::uint32_t number = 0;
        EXPECT_EQ(jam_add_message(base, changed, number, error), JAM_LOCKED);
        const JamTestFiles now = files();
        EXPECT_EQ(now.jhr, before.jhr);
        EXPECT_EQ(now.jdt, before.jdt);
        EXPECT_EQ(now.jdx, before.jdx);
    }
    // Once the peer is done, the same write goes through; a second handle of this
    // program's own holding the lock stops it as well.
    EXPECT_EQ(jam_rewrite_message(base, message, changed, error), JAM_OK) << error;
    JamBase other;
    ASSERT_TRUE(jam_open(other, path, true, error));
    ASSERT_EQ(file_lock_range(other.jhr, 0, 1), RANGE_LOCKED);
    std::uint32_t number = 0;
    EXPECT_EQ(jam_add_message(base, changed, number, error), JAM_LOCKED);
}

TEST_F(JamWrite, ChangedSinceReadIsNotWrittenOver) {
    open(tossed_base());
    JamRead first = read(1);
    JamMessage changed = first.message;
    changed.header.attribute |= JAM_ATTR_LOCAL;

    // This program's own addition while the message is in hand does not count...
    std::uint32_t number = 0;
    ASSERT_EQ(jam_add_message(base, changed, number, error), JAM_OK) << error;
    EXPECT_EQ(jam_rewrite_message(base, first, changed, error), JAM_OK) << error;

    // ... another program's change does.
    JamRead second = read(2);
    JamTestFiles f = files();
    kesp_test::put_u32(f.jhr, 8, jam_test_u32(f.jhr, 8) + 1);
    kesp_test::write_file(path + ".jhr", f.jhr);
    ASSERT_EQ(jam_add_message(base, changed, number, error), JAM_OK) << error;
    const JamTestFiles before = files();
    EXPECT_EQ(jam_rewrite_message(base, second, changed, error), JAM_CHANGED);
    EXPECT_EQ(error, path + ": message 2: changed by another program since it was read");
    EXPECT_EQ(files().jhr, before.jhr);
    // Read again, it may be written.
    EXPECT_EQ(jam_rewrite_message(base, read(2), changed, error), JAM_OK) << error;
}

// The writes of the tests below, each in a process of its own: a message of 300
// bytes added, message 1 rewritten with a header grown by 208 bytes and 6 of text.
int add_one(const std::string& path) {
    JamBase base;
    std::string error;
    if (!jam_open(base, path, true, error)) return 10;
    JamMessage m;
    m.subfields = {{JAM_SF_RECEIVER, 0, "Alice"}};
    m.text = std::string(300, 'x');
    std::uint32_t number;
    return jam_add_message(base, m, number, error);
}

int rewrite_grown(const std::string& path) {
    JamBase base;
    std::string error;
    JamRead read;
    if (!jam_open(base, path, true, error) || jam_read_message(base, 1, read, error) != JAM_OK) return 10;
    JamMessage m = read.message;
    m.subfields.push_back({JAM_SF_PID, 0, std::string(200, 'p')});
    m.text += "More.\r";
    return jam_rewrite_message(base, read, m, error);
}

// Runs `job` on the base at `path` with the file-size limit `limit`.
int limited(const std::string& path, int (*job)(const std::string&), long limit, bool killed) {
    struct Job {
        int (*job)(const std::string&);
        std::string path;
    } j{job, path};
    return kesp_test::run_with_file_size_limit(
        limit, [](void* a) { auto* j = static_cast<Job*>(a); return j->job(j->path); }, &j, killed);
}

// A base with an index much longer than its headers: 300 numbers without a header.
JamTestBase wide_index() {
    JamTestBase base = tossed_base();
    for (int i = 0; i < 300; ++i) {
        base.messages.push_back({});
        base.messages.back().no_header = true;
    }
    return base;
}

// A write stopped at a write that makes a file longer, part of it written. Killed
// there, every message still reads as it was and nothing points at the part; failing
// there (no room), the write is undone and the base is as it was.
TEST_F(JamWrite, StoppedHalfWay) {
    const JamTestFiles small = kesp_test::jam_test_files(tossed_base());
    const JamTestFiles wide = kesp_test::jam_test_files(wide_index());
    struct Case {
        const char* what;
        const JamTestFiles* base;
        int (*job)(const std::string&);
        long limit;
    } cases[] = {
        {"new message, in its text", &small, add_one, static_cast<long>(small.jdt.size()) + 100},
        {"new message, in its header", &small, add_one, static_cast<long>(small.jhr.size()) + 40},
        {"new message, at its header", &small, add_one, static_cast<long>(small.jhr.size())},
        {"new message, in its index record", &wide, add_one, static_cast<long>(wide.jdx.size()) + 4},
        {"new message, at its index record", &wide, add_one, static_cast<long>(wide.jdx.size())},
        {"grown header, in its text", &small, rewrite_grown, static_cast<long>(small.jdt.size()) + 3},
        {"grown header, in the header", &small, rewrite_grown, static_cast<long>(small.jhr.size()) + 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kesp_test::write_jam_files(path, *c.base);
        ASSERT_TRUE(jam_open(base, path, false, error));
        std::vector<JamRead> before;
        for (std::uint32_t n : jam_numbers_after(base, 0)) before.push_back(read(n));
        jam_close(base);

        EXPECT_EQ(limited(path, c.job, c.limit, true), 99) << "killed";
        const JamTestFiles killed = files();
        EXPECT_TRUE(killed.jhr.size() > c.base->jhr.size() || killed.jdt.size() > c.base->jdt.size() ||
                    killed.jdx.size() > c.base->jdx.size())
            << "part of the write is there";
        ASSERT_TRUE(jam_open(base, path, false, error)) << error;
        EXPECT_EQ(jam_numbers_after(base, 0).size(), before.size());
        for (const JamRead& was : before) {
            JamRead now = read(was.number);
            EXPECT_EQ(now.message.subfields, was.message.subfields) << was.number;
            EXPECT_EQ(now.message.text, was.message.text) << was.number;
            EXPECT_EQ(now.index.header_offset, was.index.header_offset) << was.number;
        }
        jam_close(base);

        kesp_test::write_jam_files(path, *c.base);
        EXPECT_EQ(limited(path, c.job, c.limit, false), JAM_FAILED);
        const JamTestFiles failed = files();
        EXPECT_EQ(failed.jhr, c.base->jhr);
        EXPECT_EQ(failed.jdt, c.base->jdt);
        EXPECT_EQ(failed.jdx, c.base->jdx);
        // Without the limit the same write goes through.
        EXPECT_EQ(c.job(path), JAM_OK);
    }
}

} // namespace
