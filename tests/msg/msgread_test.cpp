// read_msg on messages it must leave alone, the exclusive open, this system's own Via
// line and the route-error check.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/paths.hpp"
#include "msg/msg_fixture.hpp"
#include "msg/netpass.hpp"
#include "msg/text.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"
#include "support/world.hpp"

namespace {

using kesp_test::escaped;
using kesp_test::read_file;
using kesp_test::StoredMsg;

class ReadMsg : public kesp_test::MsgFolder {
protected:
    std::string log_path() const { return dir.file("kesp.log"); }
    // The log is closed before it is read, so call this after the last step whose lines matter.
    std::string log_text() {
        kesp::close_log();
        return read_file(log_path());
    }
    // Whether the log holds the line "<mark> hh:mm:ss  <text>".
    static bool logged(const std::string& log, char mark, const std::string& text) {
        // Walks the log line by line; a last line without a newline ends at the end of the log.
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(start, end - start);
            // The 12 characters before the text are the mark, a blank, eight for the time and two
            // blanks. The time itself is not compared. The length is tested first, so line[0] and
            // substr(12) are reached only on a line long enough for them.
            if (line.size() == 12 + text.size() && line[0] == mark && line.substr(12) == text)
                return true;
            start = end + 1;
        }
        return false;
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits, so the result compares
        // directly with a value such as 0444.
        return st.st_mode & 07777;
    }
};

// A file that read_msg must refuse, with the flags and the log line it must leave behind.
struct LeftAloneCase {
    const char* name;
    // Raw bytes and not a StoredMsg, so that a case can hold a file that is no message at all.
    std::string bytes;            // the whole file
    std::uint16_t status;         // expected flags besides MF_READ_ONLY
    const char* log;              // expected log text ("" for none)
};
void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.name; }

std::string stored(std::uint16_t attribute, const std::string& text) {
    StoredMsg msg;
    msg.attribute = attribute;
    msg.text = text;
    return kesp_test::message_bytes(msg);
}

// The corrupt file has 100 bytes, fewer than the 190 of a header. The long text has 48 * 1024 + 1
// bytes. The own Via line matches the first entry that SetUp puts in via_list.
const LeftAloneCase LEFT_ALONE[] = {
    {"sent", stored(0x0008, "Gone already"), kesp::MF_SKIP, ""},
    {"corrupt", std::string(100, 'x'), kesp::MF_CORRUPT, "read_msg: corrupt message: 3.msg"},
    {"own_via", stored(0, "Text\r\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00\r"), kesp::MF_SKIP, ""},
    {"too_long", stored(0, std::string(49153, 'a')), kesp::MF_SKIP,
     "read_msg: message too long, left alone: 3.msg"},
};

class LeftAlone : public ReadMsg, public ::testing::WithParamInterface<LeftAloneCase> {};

// The file keeps every byte, and a read-only file is read-only again afterwards.
TEST_P(LeftAlone, UnchangedAndReadOnlyAgain) {
    const LeftAloneCase& c = GetParam();
    // The name is fixed, because the expected log texts in the table contain it.
    std::string path = dir.file("3.msg");
    kesp_test::write_file(path, c.bytes);
    ::chmod(path.c_str(), 0444);
    ASSERT_TRUE(kesp::open_log(log_path()));

    fresh_message("3.msg");
    // No folder scan runs here, so the test sets the flag itself, and does so after
    // fresh_message(), which replaces the whole entry.
    message.entry.status = kesp::MF_READ_ONLY;
    EXPECT_FALSE(kesp::read_msg(folder, message));

    // The reason is added to the read-only flag and must not replace it.
    EXPECT_EQ(message.entry.status, kesp::MF_READ_ONLY | c.status);
    EXPECT_FALSE(folder.file.is_open());
    EXPECT_EQ(mode_of(path), 0444);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both files on a failure, some 49 KB
    // each for the longest case.
    EXPECT_TRUE(read_file(path) == c.bytes) << "file changed";
    std::string log = log_text();
    if (*c.log) EXPECT_TRUE(logged(log, '!', c.log)) << log;
    else EXPECT_EQ(log.find("\n! "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Table, LeftAlone, ::testing::ValuesIn(LEFT_ALONE),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is opened under the name the folder scan found, not rebuilt from its number.
TEST_F(ReadMsg, OpensTheNameTheScanFound) {
    StoredMsg msg;
    msg.attribute = 0x0008;
    // Written directly, as store() takes only a number. message_path() writes 12 without leading
    // zeros, so a name rebuilt from the number would be 12.msg, which is not in the folder.
    kesp_test::write_file(dir.file("0012.msg"), kesp_test::message_bytes(msg));
    fresh_message("0012.msg");
    EXPECT_FALSE(kesp::read_msg(folder, message));
    EXPECT_EQ(message.entry.status, kesp::MF_SKIP);
    EXPECT_EQ(kesp::base_name(message.path), "0012.msg");
}

// Another program holding the message: the run ends, the message untouched.
TEST_F(ReadMsg, LockedByAnotherProgramEndsTheRun) {
    StoredMsg msg;
    msg.text = "Being edited";
    std::string path = store(4, msg);
    std::string before = read_file(path);
    // An flock lock belongs to the open file and not to the process. This descriptor therefore
    // conflicts with another open of the same file, even one made in a child that was forked from
    // here.
    int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // With LOCK_NB a lock that can't be had fails at once, where the test would otherwise hang.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(kesp::open_log(log_path()));

    fresh_message("4.msg");
    // The call runs in a child process, as it ends in an exit. Changes to folder and message stay
    // in that child; the log and the message file are on disk, so the parent can check them below.
    EXPECT_EXIT(kesp::read_msg(folder, message), ::testing::ExitedWithCode(1), "");
    ::close(other);
    std::string log = log_text();
    EXPECT_TRUE(logged(log, '!', "read_msg: can't open: 4.msg, share violation ?")) << log;
    EXPECT_EQ(read_file(path), before);
}

TEST_F(ReadMsg, TextOfExactlyTheBufferSizeFits) {
    StoredMsg msg;
    msg.text = std::string(kesp::MESSAGE_BUFFER_SIZE, 'a');
    ASSERT_EQ(load(store(2, msg)), kesp::READ_OK);
    EXPECT_EQ(message.text_length, kesp::MESSAGE_BUFFER_SIZE);

    // The text is now one byte over the limit. With no NUL stored, that byte is the last of the
    // file and must still be counted as text.
    msg.terminating_nul = false;
    msg.text += "b";
    EXPECT_EQ(load(store(2, msg)), kesp::READ_TOO_LONG);
}

struct ViaCase {
    const char* name;
    std::string text;
    // The offset of the SOH and not of the line end before it: after "Hi" and a CR that is 3.
    long position;   // -1: not found
};
void PrintTo(const ViaCase& c, std::ostream* os) { *os << c.name; }

// In the case with 52, "Hi" and its CR take 3 bytes, the line of 2:280/10 takes 23, "mid " takes 4
// and the mid-line Via 22. The search has to go on past both near misses to the line that starts
// at 3 + 23 + 4 + 22 = 52.
const ViaCase VIA_CASES[] = {
    {"own_line", "Hi\r\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00\r", 3},
    {"at_text_start", "\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00", 0},
    {"after_lf", "Hi\r\n\x01Via Kesp+ 2:280/1, x", 4},
    {"at_text_end", "Hi\r\x01Via Kesp+ 2:280/1", 3},
    // 2:280/1's text is the beginning of 2:280/10's line: not ours.
    {"longer_node_number", "Hi\r\x01Via Kesp+ 2:280/10, Jun  1 1991 at 12:00\r", -1},
    {"point_of_ours", "Hi\r\x01Via Kesp+ 2:280/1.7, x\r", -1},
    {"with_a_domain", "Hi\r\x01Via Kesp+ 2:280/1@fidonet, x\r", -1},
    {"passed_over_then_found",
     "Hi\r\x01Via Kesp+ 2:280/10, x\rmid \x01Via Kesp+ 2:280/1, x\r\x01Via Kesp+ 2:280/1, y\r", 52},
    {"second_aka", "Hi\r\x01Via Kesp+ 21:1/100, x\r", 3},
    {"mid_line", "Hi \x01Via Kesp+ 2:280/1, x\r", -1},
    {"other_program", "Hi\r\x01Via Other+ 2:280/1, x\r", -1},
};

class OwnVia : public kesp_test::MsgFolder, public ::testing::WithParamInterface<ViaCase> {};

TEST_P(OwnVia, FoundOnlyWhereItIsOurs) {
    const ViaCase& c = GetParam();
    StoredMsg msg;
    msg.text = c.text;
    ASSERT_EQ(load(store(1, msg)), kesp::READ_OK);
    const kesp::MsgEntry& entry = message.entry;
    std::optional<std::uint32_t> found = kesp::find_own_via(message);
    if (c.position < 0) {
        // The streamed value is evaluated only when the check fails, which is when there is one to
        // print.
        EXPECT_FALSE(found.has_value()) << *found;
        EXPECT_EQ(entry.status, 0);
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, static_cast<std::uint32_t>(c.position));
        // find_own_via sets the flag itself, besides returning the position.
        EXPECT_EQ(entry.status, kesp::MF_SKIP);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OwnVia, ::testing::ValuesIn(VIA_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

struct RouteCase {
    const char* name;
    std::string before;   // text before our Via line
    std::string after;    // text after it
    bool route_error;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// A route error takes a Via line after ours, in upper or lower case, with a zone:net/node address
// that is not our own. A point of our node counts as foreign, another of our addresses does not. A
// text that already has the route error line is not flagged again.
const RouteCase ROUTE_CASES[] = {
    {"foreign_after", "Hi\r", "\x01Via Other 2:280/9, x\r", true},
    {"foreign_after_lower_case", "Hi\r", "text\r\x01via Other 3:10/2.1 x\r", true},
    {"foreign_after_lf", "Hi\r", "\n\x01VIA Other 2:280/9, x\r", true},
    {"point_of_our_node", "Hi\r", "\x01Via Other 2:280/1.5, x\r", true},
    {"foreign_before_only", "\x01Via Other 2:280/9, x\r", "\x01Via Kesp+ 21:1/100, x\r", false},
    {"net_node_only", "Hi\r", "\x01Via Other 280/9, x\r", false},
    {"no_digits_before_colon", "Hi\r", "\x01Via Other: x\r", false},
    {"flagged_before", "Hi\r\x01Route error detected at 2:280/1\r", "\x01Via Other 2:280/9, x\r", false},
    {"plain_text_after", "Hi\r", "Via 2:280/9\r", false},
};

class RouteError : public kesp_test::MsgFolder, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteError, ForeignViaAfterOurs) {
    const RouteCase& c = GetParam();
    StoredMsg msg;
    // The text before must end in a CR, or our Via would stand in mid-line and not be found.
    msg.text = c.before + "\x01Via Kesp+ 2:280/1, Jun  1 1991 at 12:00\r" + c.after;
    ASSERT_EQ(load(store(1, msg)), kesp::READ_OK);
    std::optional<std::uint32_t> own = kesp::find_own_via(message);
    ASSERT_TRUE(own.has_value());
    // Needs the position of our own line, since only what follows it can be an error.
    kesp::check_route_error(message, *own);
    // Only this bit is tested, because find_own_via has already set MF_SKIP.
    EXPECT_EQ((message.entry.status & kesp::MF_ROUTE_ERROR) != 0, c.route_error);
}

INSTANTIATE_TEST_SUITE_P(Table, RouteError, ::testing::ValuesIn(ROUTE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// With "debug" each message handed on is described in "~" lines: the header's
// addresses, the INTL held, the DOMAIN line held.
TEST(ReadMsgRun, DebugLinesDescribeTheMessageAsRead) {
    // Runs the whole program on a folder of its own, unlike the tests above. domain_map is
    // switched on because a DOMAIN line is otherwise left in the text and not held. Its double
    // blanks come out as single ones.
    kesp_test::World world;
    world.statements = "debug\ndomain_map\n";
    StoredMsg msg;
    msg.orig_net = 280;
    msg.orig_node = 2;
    msg.dest_net = 280;
    msg.dest_node = 3;
    msg.text = "\x01INTL 2:280/3 2:280/2\r\x01" "DOMAIN:  2:280/3 fidonet  2:280/2 fidonet\rHello\r";
    kesp_test::write_message(world.netmail(), 1, msg);
    ASSERT_EQ(world.run().exit_code, 0);

    std::vector<std::string> debug;
    for (const std::string& line : world.log_lines())
        if (line[0] == '~') debug.push_back(line);
    EXPECT_EQ(debug, (std::vector<std::string>{"~ Header To: 280/3, From: 280/2",
                                               "~ INTL To: 2:280/3, From: 2:280/2",
                                               "~ DOMAIN: 2:280/3 fidonet 2:280/2 fidonet"}));
}

} // namespace
