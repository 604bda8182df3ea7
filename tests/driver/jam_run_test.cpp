// Whole kesp runs on a node whose netmail area is a JAM base: what the pass reads,
// what it writes back and where, the position it keeps, the peers' lock, damaged
// messages, and files that are not plain files.
#include <gtest/gtest.h>

#include <unistd.h>

#include "msg/jam_base.hpp"
#include "msg/jam_message.hpp"
#include "support/jam_lock.hpp"
#include "support/jam_world.hpp"

namespace {

using namespace kesp_test;

// The messages of the base as the program reads them, by number.
struct Read {
    std::uint32_t number;
    kesp::JamMessage message;
};

std::vector<Read> read_all(const std::string& base_path) {
    kesp::JamBase base;
    std::string error;
    std::vector<Read> out;
    EXPECT_TRUE(kesp::jam_open(base, base_path, false, error)) << error;
    for (std::uint32_t n : kesp::jam_numbers_after(base, 0)) {
        kesp::JamRead read;
        // A damaged message is there with nothing read.
        static_cast<void>(kesp::jam_read_message(base, n, read, error));
        out.push_back({n, read.message});
    }
    return out;
}

std::string subfield(const kesp::JamMessage& m, std::uint16_t id) {
    const kesp::JamSubfield* f = kesp::find_subfield(m.subfields, id);
    return f ? f->data : "(none)";
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool has_own_via(const kesp::JamMessage& m) { return m.text.find("\x01Via Kesp+ 2:280/1") != std::string::npos; }

// A transit netmail from a node of the list to another, unsent, as kesplink take leaves it.
JamTestMessage transit(const std::string& text = "Hello there.\r") {
    JamTestMessage m = jam_netmail("Alice", "2:280/2", "Bob", "2:280/3", "Hi", text,
                                   {{4, "2:280/2 12345678"}, {2000, "Via 2:280/2 @20010909.013000 Other 1.0"}});
    m.attribute = JAM_TEST_PRIVATE | JAM_TEST_TYPENET;
    return m;
}

class JamRun : public ::testing::Test {
protected:
    JamWorld world;

    void SetUp() override { world.statements = "forceintl\n"; }
};

TEST_F(JamRun, HandledMessagesKeepTheirNumbersAndThePositionMoves) {
    JamTestBase base;
    JamTestMessage sent = transit();
    sent.attribute |= JAM_TEST_SENT;
    JamTestMessage deleted = transit();
    deleted.attribute |= JAM_TEST_DELETED;
    base.messages = {transit(), sent, deleted, transit("Second.\r")};
    base.messages[2].no_header = false;
    world.store(base);

    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Read> after = read_all(world.base());
    ASSERT_EQ(after.size(), 4u);
    // Handled: its Via line in the text after the tosser's, which moved there from its
    // subfield; the INTL forced by forceintl lives in the address subfields.
    EXPECT_TRUE(has_own_via(after[0].message));
    const std::string& text = after[0].message.text;
    EXPECT_LT(text.find("\x01Via 2:280/2 @20010909.013000 Other 1.0"), text.find("\x01Via Kesp+"));
    EXPECT_EQ(subfield(after[0].message, 1), "2:280/3");
    EXPECT_EQ(subfield(after[0].message, 4), "2:280/2 12345678");
    EXPECT_TRUE(has_own_via(after[3].message));
    // Sent and deleted: as they were.
    EXPECT_FALSE(has_own_via(after[1].message));
    EXPECT_FALSE(has_own_via(after[2].message));
    EXPECT_EQ(read_file(world.base() + ".kesp"), "4\n");
    // Rewritten headers were appended and repointed; the index CRC is the receiver's.
    const JamTestFiles files = world.files();
    const std::vector<JamTestIndex> index = jam_test_index(files.jdx);
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[0].receiver_crc, jam_test_crc("bob"));
    EXPECT_EQ(jam_test_u32(files.jhr, 12), 3u);   // active: the deleted one is not

    // The next run takes nothing new; a new message after the position is taken.
    world.clear_log();
    run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& line : world.log_lines()) EXPECT_EQ(line.find("Processed"), std::string::npos) << line;
    base.messages.push_back(transit("Third.\r"));
    JamTestFiles more = jam_test_files(base);
    JamTestFiles now = world.files();
    // Append the new message's bytes to the files as they are now.
    const std::vector<JamTestIndex> built = jam_test_index(more.jdx);
    const std::string header = more.jhr.substr(built[4].header_offset);
    const std::uint32_t text_offset = static_cast<std::uint32_t>(now.jdt.size());
    std::string moved = header;
    const std::uint32_t old_offset = jam_test_u32(header, 60);
    for (int i = 0; i < 4; ++i) moved[60 + i] = static_cast<char>((text_offset >> (8 * i)) & 0xFF);
    now.jdt += more.jdt.substr(old_offset);
    const std::uint32_t header_offset = static_cast<std::uint32_t>(now.jhr.size());
    now.jhr += moved;
    std::string record = more.jdx.substr(32, 4);
    for (int i = 0; i < 4; ++i) record += static_cast<char>((header_offset >> (8 * i)) & 0xFF);
    now.jdx += record;
    write_jam_files(world.base(), now);
    world.clear_log();
    run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_own_via(read_all(world.base()).back().message));
    EXPECT_EQ(read_file(world.base() + ".kesp"), "5\n");
}

// A problem: the bad-mail copy in the bad-mail folder, the warning a new message at
// the end of the area, waiting for export (local, not sent), with its index record
// and the active count raised.
TEST_F(JamRun, WarningIsANewMessageAtTheEndWaitingForExport) {
    world.bad_mail = true;
    world.warning("routed_crash", {"No crash mail through $MYADDR."});
    JamTestBase base;
    JamTestMessage crash = transit();
    crash.attribute |= 0x100;
    base.messages = {crash};
    world.store(base);

    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<Read> after = read_all(world.base());
    ASSERT_EQ(after.size(), 2u) << world.log();
    EXPECT_TRUE(has_own_via(after[0].message));
    const kesp::JamMessage& warning = after[1].message;
    EXPECT_EQ(after[1].number, 2u);
    EXPECT_TRUE(warning.header.attribute & kesp::JAM_ATTR_LOCAL);
    EXPECT_FALSE(warning.header.attribute & kesp::JAM_ATTR_SENT);
    EXPECT_EQ(warning.header.message_number, 2u);
    EXPECT_EQ(subfield(warning, 1), "2:280/2");
    EXPECT_NE(warning.text.find("No crash mail through 2:280/1."), std::string::npos) << warning.text;
    EXPECT_FALSE(after[0].message.header.attribute & 0x100);
    const JamTestFiles files = world.files();
    EXPECT_EQ(jam_test_u32(files.jhr, 12), 2u);
    EXPECT_EQ(jam_test_index(files.jdx)[1].receiver_crc, jam_test_crc(subfield(warning, 3)));
    EXPECT_FALSE(::access((world.base() + ".kesp-pending").c_str(), F_OK) == 0);
    EXPECT_EQ(read_file(world.base() + ".kesp"), "2\n");   // past the warning it added
    // One copy in the bad-mail folder, numbered, no temporary left.
    EXPECT_TRUE(::access((world.badmail() + "/1.msg").c_str(), F_OK) == 0);
    EXPECT_FALSE(::access((world.badmail() + "/2.msg").c_str(), F_OK) == 0);
    EXPECT_FALSE(::access((world.badmail() + "/NETMAIL.kesp-jam-badmail").c_str(), F_OK) == 0);
    bool warned = false;
    for (const std::string& line : world.log_lines()) warned = warned || line.find("#1 - Warning to") != std::string::npos;
    EXPECT_TRUE(warned) << world.log();

    // The next run reads the warning (it carries our Via line) and leaves it alone.
    world.clear_log();
    run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_all(world.base()).size(), 2u);
}

// Another program holds the base's lock: the message waits, logged, without an error;
// the position stays below it, and the next run handles it.
TEST_F(JamRun, LockHeldByAnotherProgramTheMessageWaits) {
    JamTestBase base;
    base.messages = {transit()};
    world.store(base);
    {
        JamLockHolder holder(world.base() + ".jhr");
        RunResult run = world.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(has_own_via(read_all(world.base())[0].message));
        bool noted = false;
        for (const std::string& line : world.log_lines())
            noted = noted || line.find("#1 - Base locked by another program, the message waits for the next run") !=
                                 std::string::npos;
        EXPECT_TRUE(noted) << world.log();
        EXPECT_FALSE(::access((world.base() + ".kesp").c_str(), F_OK) == 0);
    }
    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(has_own_via(read_all(world.base())[0].message));
    EXPECT_EQ(read_file(world.base() + ".kesp"), "1\n");
}

// A damaged message is named with the base and its number, nothing of it is written
// over, and the others are handled; a base header that is not one ends the run.
TEST_F(JamRun, DamagedMessageNamedTheRestHandled) {
    struct Case {
        const char* what;
        void (*damage)(JamTestFiles&, std::uint32_t header_at);
        const char* detail;   // in the log line, after "message 2: "
    };
    const Case cases[] = {
        {"text offset beyond .jdt", [](JamTestFiles& f, std::uint32_t at) { put_u32(f.jhr, at + 60, 0x7f7f7f7f); },
         "runs past"},
        {"index record outside .jhr", [](JamTestFiles& f, std::uint32_t) { put_u32(f.jdx, 12, 0x00100000); }, ""},
        {"header signature", [](JamTestFiles& f, std::uint32_t at) { f.jhr[at] = 'X'; }, ""},
        {"subfield length overruns", [](JamTestFiles& f, std::uint32_t at) { put_u32(f.jhr, at + 76 + 4, 5000); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JamWorld node;
        node.statements = "forceintl\n";
        JamTestBase base;
        base.messages = {transit(), transit("Two.\r"), transit("Three.\r")};
        node.store(base);
        JamTestFiles files = node.files();
        const std::uint32_t offset = jam_test_index(files.jdx)[1].header_offset;
        c.damage(files, offset);
        write_jam_files(node.base(), files);

        RunResult run = node.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const std::vector<Read> after = read_all(node.base());
        EXPECT_TRUE(has_own_via(after[0].message));
        EXPECT_TRUE(has_own_via(after[2].message));
        bool named = false;
        for (const std::string& line : node.log_lines())
            named = named || (line.find("read_msg: corrupt message: " + node.base() + ": message 2: ") != std::string::npos &&
                              line.find(c.detail) != std::string::npos);
        EXPECT_TRUE(named) << node.log();
        // Message 2's index record and the bytes its header had are as they were.
        const JamTestFiles now = node.files();
        EXPECT_EQ(now.jdx.substr(8, 8), files.jdx.substr(8, 8));
        EXPECT_EQ(now.jhr.substr(offset, 76), files.jhr.substr(offset, 76));
    }

    JamTestBase base;
    base.messages = {transit()};
    world.store(base);
    JamTestFiles files = world.files();
    files.jhr[0] = 'X';
    write_jam_files(world.base(), files);
    RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Can't open JAM netmail base: " + world.base() + ": "), std::string::npos) << run.err;
    EXPECT_EQ(world.files().jhr, files.jhr);
}

// The base's files must be plain files with one name: a link is refused, nothing written.
TEST_F(JamRun, LinkedFilesAreRefused) {
    JamTestBase base;
    base.messages = {transit()};
    world.store(base);
    const std::string jdt = world.base() + ".jdt";
    ASSERT_EQ(::rename(jdt.c_str(), world.path("elsewhere.jdt").c_str()), 0);
    ASSERT_EQ(::symlink(world.path("elsewhere.jdt").c_str(), jdt.c_str()), 0);
    const std::string before = read_file(world.base() + ".jhr");
    RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("Can't open JAM netmail base"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(world.base() + ".jhr"), before);
}

// No base yet (the tosser makes it at its first toss): no mail, no error.
TEST_F(JamRun, NoBaseYetIsNoMail) {
    RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

} // namespace
