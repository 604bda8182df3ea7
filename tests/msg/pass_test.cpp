// The netmail pass end to end: which files of the folder are taken, how they are
// rewritten, counted, shown in the log, copied to the bad-mail folder, and what the
// marker file does between runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/files.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

// A message from 2:280/2 to 2:280/3, travelling through this system (2:280/1).
StoredMsg transit(const std::string& text = "Hello there\r") {
    StoredMsg msg;
    msg.orig_net = 280;
    msg.orig_node = 2;
    msg.dest_net = 280;
    msg.dest_node = 3;
    msg.text = text;
    return msg;
}

// What the program makes of transit(): the Private bit, the INTL it settles, the text
// without its trailing line ends, this system's Via line.
std::string rewritten(const World& world, StoredMsg msg, const std::string& text = "Hello there") {
    msg.attribute |= 0x0001;
    return header_bytes(msg) + kludge("INTL 2:280/3 2:280/2") + text + world.via_end("2:280/1");
}

bool has_line(const World& world, const std::string& line) {
    std::vector<std::string> lines = world.log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<std::string> lines_with(const World& world, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : world.log_lines())
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

std::int64_t mtime_of(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return static_cast<std::int64_t>(st.st_mtime);
}

bool owner_writable(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return (st.st_mode & S_IWUSR) != 0;
}

} // namespace

TEST(NetmailPass, TakesNumberedMessagesRewritesThemAndCreatesTheMarker) {
    World world;
    write_message(world.netmail(), 1, transit());
    write_message(world.netmail(), 2, transit("Second one\r\r  \r"));
    write_file(world.netmail_file("readme.msg"), "not a message");

    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;

    EXPECT_EQ(escaped(read_file(world.netmail_file("1.msg"))), escaped(rewritten(world, transit())));
    EXPECT_EQ(escaped(read_file(world.netmail_file("2.msg"))),
              escaped(rewritten(world, transit("Second one\r\r  \r"), "Second one")));
    EXPECT_EQ(read_file(world.netmail_file("readme.msg")), "not a message");
    EXPECT_TRUE(path_exists(world.netmail_file("kesp.mrk")));
    EXPECT_EQ(read_file(world.netmail_file("kesp.mrk")), "");

    std::vector<std::string> expected = {
        "# #1 - Fr: Alice Sender (2:280/2)", "  To: Bob Receiver (2:280/3)", "  Re: Test subject",
        "# #2 - Fr: Alice Sender (2:280/2)", "  To: Bob Receiver (2:280/3)", "  Re: Test subject",
        "% Processed: 2 Skipped: 0 Error: 0"};
    EXPECT_EQ(world.log_lines(), expected);
}

TEST(NetmailPass, SecondRunWithoutNewMailPassesEverythingOverAndRenewsTheMarker) {
    World world;
    write_message(world.netmail(), 1, transit());
    ASSERT_EQ(world.run().exit_code, 0);
    std::string after_first = read_file(world.netmail_file("1.msg"));

    world.age_netmail(7200);
    set_mtime(world.netmail_file("kesp.mrk"), mtime_of(world.netmail_file("1.msg")) + 3600);
    std::int64_t old_marker = mtime_of(world.netmail_file("kesp.mrk"));
    world.clear_log();

    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(world.netmail_file("1.msg")), after_first);
    EXPECT_TRUE(world.log_lines().empty()) << world.log();   // total = skipped: no summary
    EXPECT_GT(mtime_of(world.netmail_file("kesp.mrk")), old_marker);
}

TEST(NetmailPass, MessagesOlderThanTheMarkerAreSkippedUnlessReprocessing) {
    World world;
    write_message(world.netmail(), 1, transit());
    write_message(world.netmail(), 2, transit());
    world.age_netmail(7200);
    write_file(world.netmail_file("kesp.mrk"), "");
    set_mtime(world.netmail_file("kesp.mrk"), mtime_of(world.netmail_file("1.msg")) + 3600);
    write_message(world.netmail(), 3, transit());   // newer than the marker

    ASSERT_EQ(world.run().exit_code, 0);
    EXPECT_EQ(read_file(world.netmail_file("1.msg")), message_bytes(transit()));
    EXPECT_EQ(read_file(world.netmail_file("3.msg")), rewritten(world, transit()));
    EXPECT_TRUE(has_line(world, "% Processed: 1 Skipped: 2 Error: 0")) << world.log();
}

// A message already carrying this system's Via line and a message already sent, beside
// a new one: passed over normally; in reprocess mode only the sent one is.
TEST(NetmailPass, OwnViaLineAndSentBitWithAndWithoutReprocessMode) {
    struct Case {
        std::vector<std::string> args;
        const char* summary;
        bool handled_again;
    };
    for (const Case& c : {Case{{}, "% Processed: 1 Skipped: 2 Error: 0", false},
                          Case{{"-f"}, "% Processed: 2 Skipped: 1 Error: 0", true}}) {
        World world;
        StoredMsg seen = transit("Seen before\r\x01Via Kesp+ 2:280/1, Sep  1 2001 at 10:00\r");
        StoredMsg sent = transit();
        sent.attribute = 0x0008;
        write_message(world.netmail(), 1, seen);
        write_message(world.netmail(), 2, sent);
        write_message(world.netmail(), 3, transit());

        ASSERT_EQ(world.run(c.args).exit_code, 0);
        EXPECT_TRUE(has_line(world, c.summary)) << world.log();
        EXPECT_EQ(read_file(world.netmail_file("2.msg")), message_bytes(sent));
        std::string first = read_file(world.netmail_file("1.msg"));
        if (c.handled_again)
            EXPECT_EQ(escaped(first),
                      escaped(rewritten(world, seen,
                                        "Seen before\r\x01Via Kesp+ 2:280/1, Sep  1 2001 at 10:00")));
        else
            EXPECT_EQ(first, message_bytes(seen));
    }
}

TEST(NetmailPass, ReadOnlyMessageIsRewrittenAndReadOnlyAgain) {
    World world;
    std::string path = write_message(world.netmail(), 5, transit());
    ASSERT_TRUE(kesp::set_read_only(path, true));
    ASSERT_FALSE(owner_writable(path));

    ASSERT_EQ(world.run().exit_code, 0);
    EXPECT_EQ(read_file(path), rewritten(world, transit()));
    EXPECT_FALSE(owner_writable(path));
}

// Messages the run leaves alone: one already sent, one shorter than a header, one
// whose text is longer than the text buffer (it could only be written back cut).
// Each stays as it was, read-only ones read-only.
TEST(NetmailPass, MessagesLeftAloneStayAsTheyWere) {
    World world;
    StoredMsg sent = transit();
    sent.attribute = 0x0008;
    StoredMsg long_one = transit(std::string(49152, 'x') + "\rThe end\r");
    std::vector<std::string> paths = {write_message(world.netmail(), 1, sent),
                                      world.netmail_file("2.msg"),
                                      write_message(world.netmail(), 3, long_one)};
    write_file(paths[1], "too short");
    std::vector<std::string> before;
    for (const std::string& path : paths) {
        before.push_back(read_file(path));
        ASSERT_TRUE(kesp::set_read_only(path, true));
    }

    ASSERT_EQ(world.run().exit_code, 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(read_file(paths[i]), before[i]) << paths[i];
        EXPECT_FALSE(owner_writable(paths[i])) << paths[i];
    }
    EXPECT_TRUE(has_line(world, "! read_msg: message too long, left alone: 3.msg")) << world.log();
    EXPECT_TRUE(has_line(world, "% Processed: 1 Skipped: 2 Error: 0")) << world.log();
}

TEST(NetmailPass, ShortFileIsReportedCountedAsProcessedAndLeftUnchanged) {
    World world;
    write_message(world.netmail(), 1, transit());
    write_file(world.netmail_file("2.msg"), std::string(189, 'x'));

    ASSERT_EQ(world.run().exit_code, 0);
    EXPECT_EQ(read_file(world.netmail_file("2.msg")), std::string(189, 'x'));
    EXPECT_TRUE(has_line(world, "! read_msg: corrupt message: 2.msg")) << world.log();
    EXPECT_TRUE(lines_with(world, "#2 - Fr").empty());
    EXPECT_TRUE(has_line(world, "% Processed: 2 Skipped: 0 Error: 0")) << world.log();
}

// Mail from a mailer's archive transfer is logged unless noarclog is on and it needed
// nothing; with a problem it is always logged.
TEST(NetmailPass, ArcmailLogRules) {
    struct Case {
        std::vector<std::string> args;
        std::string statements;
        unsigned dest_node;   // 99 is not listed: a problem
        bool logged;
    };
    const Case cases[] = {
        {{}, "", 3, true},
        {{"-a"}, "", 3, false},
        {{}, "noarclog\n", 3, false},
        {{"-a"}, "", 99, true},
    };
    for (const Case& c : cases) {
        World world;
        world.statements = c.statements;
        world.warning("bad_destination", {"No such node"});
        StoredMsg msg = transit();
        msg.from_user = "ARCMAIL Attach";
        msg.dest_node = static_cast<std::uint16_t>(c.dest_node);
        write_message(world.netmail(), 1, msg);
        ASSERT_EQ(world.run(c.args).exit_code, 0);
        EXPECT_EQ(lines_with(world, "#1 - Fr: ARCMAIL Attach").size(), c.logged ? 1u : 0u)
            << c.statements << c.dest_node << "\n" << world.log();
    }
}

TEST(NetmailPass, NamesWithLeadingZerosAndLargeNumbersAreOpenedByTheirOwnName) {
    World world;
    write_message(world.netmail(), 12, transit());
    write_file(world.netmail_file("0012.msg"), message_bytes(transit("Other twelve\r")));
    write_message(world.netmail(), 70000, transit("Big number\r"));

    RunResult run = world.run();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_file(world.netmail_file("12.msg")), rewritten(world, transit()));
    EXPECT_EQ(read_file(world.netmail_file("0012.msg")),
              rewritten(world, transit("Other twelve\r"), "Other twelve"));
    EXPECT_EQ(read_file(world.netmail_file("70000.msg")),
              rewritten(world, transit("Big number\r"), "Big number"));
    EXPECT_EQ(lines_with(world, "#12 - Fr").size(), 2u);
    EXPECT_EQ(lines_with(world, "#70000 - Fr").size(), 1u);
    EXPECT_TRUE(has_line(world, "% Processed: 3 Skipped: 0 Error: 0")) << world.log();
}

// Problem messages are copied to the bad-mail folder under its next free numbers, as
// read (header with the Private bit, the whole trimmed text with its kludge lines,
// CR LF NUL), before anything changes them (the Crash bit that the checks take off
// stays in the copy). A name that is taken (here by a folder) is passed over, never
// emptied.
TEST(NetmailPass, BadMailCopiesTakeTheNextFreeNumbers) {
    World world;
    world.bad_mail = true;
    world.warning("bad_destination", {"No such node"});
    world.warning("routed_crash", {"No crash"});
    world.write_files();
    write_file(world.badmail() + "/7.msg", "seven");
    write_file(world.badmail() + "/12.msg", "twelve");
    StoredMsg first = transit("\x01MSGID: 2:280/2 12345678\rFirst lost\r");
    first.dest_node = 98;
    StoredMsg second = transit("Second lost\r\r");
    second.dest_node = 99;
    second.attribute = 0x0002;
    write_message(world.netmail(), 1, first);
    write_message(world.netmail(), 2, transit());
    write_message(world.netmail(), 3, second);

    ASSERT_EQ(world.run().exit_code, 0);
    first.attribute |= 0x0001;
    second.attribute |= 0x0001;
    EXPECT_EQ(escaped(read_file(world.badmail() + "/13.msg")),
              escaped(header_bytes(first) + "\x01MSGID: 2:280/2 12345678\rFirst lost\r\n" +
                      std::string(1, '\0')));
    EXPECT_EQ(escaped(read_file(world.badmail() + "/14.msg")),
              escaped(header_bytes(second) + "Second lost\r\n" + std::string(1, '\0')));
    EXPECT_EQ(read_file(world.badmail() + "/12.msg"), "twelve");
    EXPECT_FALSE(path_exists(world.badmail() + "/15.msg"));
    EXPECT_TRUE(has_line(world, "% Processed: 3 Skipped: 0 Error: 2")) << world.log();

    // A second run: 15 is taken by a folder that the number search does not see.
    make_dirs(world.badmail() + "/15.msg");
    StoredMsg third = transit("Third lost\r");
    third.dest_node = 97;
    write_message(world.netmail(), 4, third);
    ASSERT_EQ(world.run().exit_code, 0);
    third.attribute |= 0x0001;
    EXPECT_TRUE(std::filesystem::is_directory(world.badmail() + "/15.msg"));
    EXPECT_EQ(read_file(world.badmail() + "/16.msg"),
              header_bytes(third) + "Third lost\r\n" + std::string(1, '\0'));
}

// Another program holding a message open: the run ends at that message, the messages
// after it are untouched and the marker is not renewed, so the next run takes them all.
TEST(NetmailPass, MessageHeldByAnotherProgramEndsTheRun) {
    World world;
    write_message(world.netmail(), 1, transit());
    std::string held_path = write_message(world.netmail(), 2, transit());
    write_message(world.netmail(), 3, transit());
    kesp::HostFile held;
    ASSERT_TRUE(kesp::file_open_host(held, held_path, kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));

    RunResult run = world.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(has_line(world, "! read_msg: can't open: 2.msg, share violation ?")) << world.log();
    EXPECT_EQ(read_file(world.netmail_file("1.msg")), rewritten(world, transit()));
    EXPECT_EQ(read_file(held_path), message_bytes(transit()));
    EXPECT_EQ(read_file(world.netmail_file("3.msg")), message_bytes(transit()));
    EXPECT_FALSE(path_exists(world.netmail_file("kesp.mrk")));
    EXPECT_TRUE(lines_with(world, "Processed").empty());

    kesp::file_close(held);
    ASSERT_EQ(world.run().exit_code, 0);
    EXPECT_EQ(read_file(world.netmail_file("3.msg")), rewritten(world, transit()));
    EXPECT_TRUE(path_exists(world.netmail_file("kesp.mrk")));
}

// A stop asked for by SIGTERM while the pass is under way: the message being worked on
// is finished, the run ends there with exit code 1, and the marker stays as it was.
// The last message is held open, so the run cannot have ended by itself first.
TEST(NetmailPass, StopSignalEndsTheRunBetweenTwoMessages) {
    World world;
    const unsigned count = 3000;
    for (unsigned n = 1; n <= count; ++n) write_message(world.netmail(), n, transit());
    kesp::HostFile held;
    ASSERT_TRUE(kesp::file_open_host(held, world.netmail_file(std::to_string(count) + ".msg"),
                                     kesp::OPEN_READ_WRITE, kesp::SHARE_DENY_ALL));
    const std::string original = message_bytes(transit());
    const std::string done = rewritten(world, transit());

    int pid = world.start();
    for (int i = 0; i < 20000 && read_file(world.netmail_file("1.msg")) != done; ++i) ::usleep(500);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(world.finish(pid), 1);

    EXPECT_FALSE(path_exists(world.netmail_file("kesp.mrk")));
    EXPECT_TRUE(lines_with(world, "can't open").empty()) << world.log();
    unsigned rewritten_count = 0;
    for (unsigned n = 1; n <= count; ++n) {
        std::string bytes = read_file(world.netmail_file(std::to_string(n) + ".msg"));
        ASSERT_TRUE(bytes == original || bytes == done) << n << ".msg: " << escaped(bytes);
        if (bytes == done) ++rewritten_count;
    }
    EXPECT_GT(rewritten_count, 0u);
    EXPECT_LT(rewritten_count, count - 1);
}

TEST(NetmailPass, EmptyFolderOrOnlyUnnumberedNamesRunNoPass) {
    World world;
    write_file(world.netmail_file("readme.msg"), "x");
    ASSERT_EQ(world.run().exit_code, 0);
    EXPECT_FALSE(path_exists(world.netmail_file("kesp.mrk")));
    EXPECT_TRUE(world.log_lines().empty()) << world.log();
}

// FrontDoor's last-call file names the title of the check window; one too short to hold
// its two records is reported by its base name and the pass goes on.
TEST(NetmailPass, ShortLastCallFileIsReportedAndThePassGoesOn) {
    for (std::size_t size : {std::size_t{168}, std::size_t{100}}) {
        World world;
        make_dirs(world.path("FD"));
        write_file(world.path("FD/lastcall.fd"), std::string(size, '\x01'));
        world.env["FD"] = "C:\\FD\\";
        write_message(world.netmail(), 1, transit());
        RunResult run = world.run();
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err.find("Error: last_call: read error on lastcall.fd") != std::string::npos,
                  size < 168)
            << size << ": " << run.err;
        EXPECT_EQ(read_file(world.netmail_file("1.msg")), rewritten(world, transit()));
    }
}
