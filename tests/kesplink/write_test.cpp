// kesplink write, run as a program on a small node: the stored message byte for byte
// (built here from the file layout alone), kesp's pass over it, the numbering in a
// folder that already holds files, the field limits and the refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kesplink/kesplink_run.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

using namespace kesp_test;

namespace {

// The first serial of a node at the worlds' clock: 1000000000 << 4, the processor
// clock standing still.
const std::string FIRST_SERIAL = "b9aca000";
// The header's date at that clock.
const std::string DATE = "09 Sep 01  01:46:40";

// kesplink write with the text `text` (from a file beside the node) and `args`.
RunResult write_message_with(World& world, const std::string& text, std::vector<std::string> args) {
    write_file(world.path("TEXT.TXT"), text);
    args.insert(args.begin(), {"write", "--text", "C:\\TEXT.TXT"});
    return kesplink(world, args);
}

// The eight fill bytes: dest zone, orig zone, dest point, orig point.
std::string words(std::uint16_t dest_zone, std::uint16_t orig_zone, std::uint16_t dest_point,
                  std::uint16_t orig_point) {
    std::string fill(8, '\0');
    put_u16(fill, 0, dest_zone);
    put_u16(fill, 2, orig_zone);
    put_u16(fill, 4, dest_point);
    put_u16(fill, 6, orig_point);
    return fill;
}

std::vector<std::string> file_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Same zone, another zone, from a point, to a point, and an origin whose list has a
// domain: the header, the fill words, INTL (as in every message kesp passes on), TOPT,
// FMPT, MSGID and PID, then the text; kesp's pass over the message adds its Via line
// and changes nothing else.
TEST(KesplinkWrite, AddressCasesByteForByteAndKespHandlesThem) {
    struct Case {
        const char* what;
        std::vector<std::string> akas;
        const char* domain;           // of the nodelist statement
        const char* to;
        std::uint16_t orig_net, orig_node, dest_net, dest_node;
        std::string fill;
        std::string kludges;          // INTL, TOPT, FMPT and the MSGID address
        const char* via;              // the own address of kesp's Via line
    };
    const Case cases[] = {
        {"same zone", {"2:280/1"}, "", "2:280/2", 280, 1, 280, 2, words(2, 2, 0, 0),
         kludge("INTL 2:280/2 2:280/1") + kludge("MSGID: 2:280/1 " + FIRST_SERIAL), "2:280/1"},
        {"another zone", {"2:280/1"}, "", "1:100/2", 280, 1, 100, 2, words(1, 2, 0, 0),
         kludge("INTL 1:100/2 2:280/1") + kludge("MSGID: 2:280/1 " + FIRST_SERIAL), "2:280/1"},
        {"from a point", {"2:280/1.5"}, "", "2:280/2", 280, 1, 280, 2, words(2, 2, 0, 5),
         kludge("INTL 2:280/2 2:280/1") + kludge("FMPT 5") + kludge("MSGID: 2:280/1.5 " + FIRST_SERIAL),
         "2:280/1.5"},
        {"to a point", {"2:280/1"}, "", "2:280/2.7", 280, 1, 280, 2, words(2, 2, 7, 0),
         kludge("INTL 2:280/2 2:280/1") + kludge("TOPT 7") + kludge("MSGID: 2:280/1 " + FIRST_SERIAL), "2:280/1"},
        {"an origin listed with a domain", {"2:280/1"}, "fidonet", "2:280/2@fidonet", 280, 1, 280, 2,
         words(2, 2, 0, 0), kludge("INTL 2:280/2 2:280/1") + kludge("MSGID: 2:280/1@fidonet " + FIRST_SERIAL),
         "2:280/1@fidonet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.akas = c.akas;
        world.nodelist_domain = c.domain;
        ASSERT_EQ(world.run().exit_code, 0);   // the lists compiled, no message yet
        RunResult run = write_message_with(world, "Hello Ann,\nhow are you?\n",
                                           {"--to", "Ann Second", "--to-address", c.to, "--subject", "Greetings"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "written: " + world.netmail_file("1.msg") + "\n");

        StoredMsg expected;
        expected.from_user = "Joe Sysop";
        expected.to_user = "Ann Second";
        expected.subject = "Greetings";
        expected.date_time = DATE;
        expected.orig_net = c.orig_net;
        expected.orig_node = c.orig_node;
        expected.dest_net = c.dest_net;
        expected.dest_node = c.dest_node;
        expected.fill = c.fill;
        expected.attribute = 0x0101;   // Private, and Local: from an own address
        expected.text = c.kludges + kludge("PID: Kesp 1.44+") + "Hello Ann,\rhow are you?";
        const std::string written = read_file(world.netmail_file("1.msg"));
        EXPECT_EQ(escaped(written), escaped(message_bytes(expected)));

        RunResult pass = world.run();
        ASSERT_EQ(pass.exit_code, 0) << pass.err;
        EXPECT_EQ(escaped(read_file(world.netmail_file("1.msg"))),
                  escaped(written.substr(0, written.size() - 1) + world.via_end(c.via)));
        const std::vector<std::string> lines = world.log_lines();
        ASSERT_FALSE(lines.empty()) << world.log();
        EXPECT_EQ(lines.front().rfind("# #1 - Fr: Joe Sysop (", 0), 0u) << world.log();
        EXPECT_EQ(lines.back(), "% Processed: 1 Skipped: 0 Error: 0") << world.log();
    }
}

// Each attribute option sets its bit beside Private; Local comes with every message
// from one of the own addresses, and only with --local from another.
TEST(KesplinkWrite, AttributesAsAsked) {
    struct Case {
        std::vector<std::string> options;
        std::uint16_t attribute;
    };
    const Case cases[] = {
        {{}, 0x0101},
        {{"--crash"}, 0x0103},
        {{"--hold"}, 0x0301},
        {{"--attach", "--subject", "/srv/fido/files/list.zip"}, 0x0111},
        {{"--request", "--subject", "FILES"}, 0x0901},
        {{"--kill-sent"}, 0x0181},
        {{"--crash", "--kill-sent", "--hold"}, 0x0383},
        {{"--from-address", "2:280/2", "--from", "Ann Second"}, 0x0001},
        {{"--from-address", "2:280/2", "--from", "Ann Second", "--local"}, 0x0101},
    };
    for (const Case& c : cases) {
        World world;
        std::vector<std::string> args{"--to", "Tom Third", "--to-address", "2:280/3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = write_message_with(world, "Hi\n", args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(read_message(world.netmail_file("1.msg")).attribute, c.attribute) << testing::PrintToString(c.options);
    }
}

// The text as kesp reads one, from a file or from standard input: every line end a CR,
// the trailing blank lines gone, a FLAGS or REPLY line of the text kept among the
// kludges, and kludges of the writer's own (INTL, MSGID, PID) taken from it, not from
// the text.
TEST(KesplinkWrite, TextAsKespReadsIt) {
    struct Case {
        const char* what;
        std::string input;
        bool standard_input;
        std::string after_msgid;   // what follows the MSGID line
    };
    const std::string own = kludge("PID: Kesp 1.44+");
    const Case cases[] = {
        {"LF line ends", "One\nTwo\n\n\n", false, own + "One\rTwo"},
        {"CR LF line ends", "One\r\nTwo\r\n", true, own + "One\rTwo"},
        {"a FLAGS and a REPLY line", "One\n\x01" "FLAGS DIR\n\x01REPLY: 2:280/3 0000abcd\nTwo\n", false,
         kludge("REPLY: 2:280/3 0000abcd") + own + kludge("FLAGS DIR") + "One\rTwo"},
        {"kludges the writer makes", "\x01INTL 1:1/1 1:1/2\n\x01MSGID: 1:1/2 12345678\n\x01PID: Editor\nOne\n", true,
         own + "One"},
        {"another kludge stays in its place", "One\n\x01" "CHRS: LATIN-1 2\nTwo\n", false,
         own + "One\r\x01" "CHRS: LATIN-1 2\rTwo"},
        {"no text", "", true, own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        RunResult run;
        if (c.standard_input) {
            world.write_files();
            write_file(world.path("TEXT.TXT"), c.input);
            run = run_program("/bin/sh",
                              {"-c", std::string(KESPLINK_BINARY) + " -cC:\\\\KESP.CFG write --to 'Tom Third' "
                                                                    "--to-address=2:280/3 < TEXT.TXT"},
                              world.root.path, {{"KESP_DRIVE_C", world.root.path}, {"KESP_CLOCK", "1000000000"}});
        } else {
            run = write_message_with(world, c.input, {"--to", "Tom Third", "--to-address", "2:280/3"});
        }
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const ParsedMsg m = read_message(world.netmail_file("1.msg"));
        const std::string head = kludge("INTL 2:280/3 2:280/1") + kludge("MSGID: 2:280/1 " + FIRST_SERIAL);
        EXPECT_EQ(escaped(m.text), escaped(head + c.after_msgid));
        EXPECT_TRUE(m.ends_with_single_nul);
    }
}

// The message is made under a name of its own and then numbered: past what the folder
// holds, never over a file, a folder or a link that has a number's name, and the
// numbers go on past 65535. A second message gets the next number and the next serial.
TEST(KesplinkWrite, NumberedWithoutReplacingAnything) {
    World world;
    write_message(world.netmail(), 1, routed_msg(280, 2, 280, 1, "One\r"));
    write_message(world.netmail(), 2, routed_msg(280, 2, 280, 1, "Two\r"));
    make_dirs(world.netmail_file("3.msg"));
    ASSERT_EQ(::symlink("nowhere", world.netmail_file("4.msg").c_str()), 0);
    const std::string one = read_file(world.netmail_file("1.msg"));
    const std::vector<std::string> args{"--to", "Tom Third", "--to-address", "2:280/3"};

    RunResult first = write_message_with(world, "First\n", args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "written: " + world.netmail_file("5.msg") + "\n");
    RunResult second = write_message_with(world, "Second\n", args);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.out, "written: " + world.netmail_file("6.msg") + "\n");
    EXPECT_NE(read_message(world.netmail_file("6.msg")).text.find("MSGID: 2:280/1 b9aca001\r"), std::string::npos);

    EXPECT_EQ(read_file(world.netmail_file("1.msg")), one);
    EXPECT_TRUE(std::filesystem::is_directory(world.netmail_file("3.msg")));
    EXPECT_TRUE(std::filesystem::is_symlink(world.netmail_file("4.msg")));
    EXPECT_EQ(file_names(world.netmail()),
              (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg", "5.msg", "6.msg"}));

    write_message(world.netmail(), 65535, routed_msg(280, 2, 280, 1, "Last\r"));
    RunResult past = write_message_with(world, "Past\n", args);
    ASSERT_EQ(past.exit_code, 0) << past.err;
    EXPECT_EQ(past.out, "written: " + world.netmail_file("65536.msg") + "\n");
}

// Names and the subject up to their fields' room are stored whole; one character more,
// an empty name, file names missing for an attach, wrong options: refused with exit
// code 2, and nothing is written (no message, no temporary file, no serial taken).
TEST(KesplinkWrite, FieldLimitsAndRefusals) {
    const std::string name35(35, 'n'), name36(36, 'n'), subject71(71, 's'), subject72(72, 's');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* error;   // the start of standard error, "" when it is written
    };
    const Case cases[] = {
        {"names and subject at their limits",
         {"--to", name35, "--to-address", "2:280/3", "--from", name35, "--subject", subject71}, ""},
        {"a recipient's name one too long", {"--to", name36, "--to-address", "2:280/3"},
         "kesplink: write: the recipient's name 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn' has 36 bytes; the "
         "header's field holds 35\n"},
        {"a sender's name one too long", {"--to", "Tom", "--to-address", "2:280/3", "--from", name36},
         "kesplink: write: the sender's name"},
        {"a subject one too long", {"--to", "Tom", "--to-address", "2:280/3", "--subject", subject72},
         "kesplink: write: the subject 'sss"},
        {"an empty name", {"--to", "", "--to-address", "2:280/3"}, "kesplink: write: the recipient's name is empty\n"},
        {"an attach without its file", {"--to", "Tom", "--to-address", "2:280/3", "--attach"},
         "kesplink: write: --attach and --request take the file names from --subject, which is empty\n"},
        {"no address", {"--to", "Tom"}, "kesplink: write: --to and --to-address name the recipient and are needed\n"},
        {"a wrong address", {"--to", "Tom", "--to-address", "2:280"},
         "kesplink: write: --to-address takes an address (z:n/f or z:n/f.p, either with @domain), not '2:280'\n"},
        {"an unknown option", {"--to", "Tom", "--to-address", "2:280/3", "--direct"},
         "kesplink: write: unknown option '--direct'\n"},
        {"a value missing", {"--to", "Tom", "--to-address"}, "kesplink: write: --to-address needs a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        RunResult run = write_message_with(world, "Hi\n", c.args);
        if (!*c.error) {
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const ParsedMsg m = read_message(world.netmail_file("1.msg"));
            EXPECT_EQ(m.to_user, name35);
            EXPECT_EQ(m.from_user, name35);
            EXPECT_EQ(m.subject, subject71);
            continue;
        }
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(file_names(world.netmail()).empty());
        EXPECT_FALSE(path_exists(world.path("INDEX/KESP_ID.SER")));
    }
}

// A netmail folder that cannot take the message: exit code 1 (the sysop tries again),
// with the folder's Linux path and the reason; a text kesp could not read whole:
// refused; a sender's name kesp.cfg does not give: asked for.
TEST(KesplinkWrite, WhatCannotBeWritten) {
    const std::vector<std::string> to{"--to", "Tom Third", "--to-address", "2:280/3"};
    {
        World world;
        std::filesystem::remove_all(world.netmail());
        RunResult run = write_message_with(world, "Hi\n", to);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "kesplink: write: can't write into the netmail folder C:\\NETMAIL (" + world.netmail() +
                               ": No such file or directory)\n");
        EXPECT_FALSE(path_exists(world.path("INDEX/KESP_ID.SER")));
    }
    {
        World world;
        RunResult run = write_message_with(world, std::string(49152 - 40, 'x'), to);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind("kesplink: write: the text has 49", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("kesp handles a message of at most 49152 bytes of text"), std::string::npos);
        EXPECT_TRUE(file_names(world.netmail()).empty());
    }
    {
        World world;
        world.sysop.clear();
        RunResult run = write_message_with(world, "Hi\n", to);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, "kesplink: write: no sender's name: give --from NAME, or a name statement in C:\\KESP.CFG\n");
    }
}
