// The netmail pass against its store: what a message's road asks of the store, in which
// order, for messages handled, left alone and failed. A store that keeps its messages
// otherwise than in a folder of files sees exactly these calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "msg/netpass.hpp"
#include "msg/store.hpp"
#include "msg/text.hpp"
#include "node_world.hpp"

using namespace kesp_test;

namespace {

// A store of messages held in memory that writes down every call the pass makes (and,
// with `echo`, also writes it to standard error, for a run that ends).
struct RecordingStore final : kesp::MessageStore {
    kesp::PassStart start = kesp::PASS_READY;
    std::string start_report;
    std::vector<kesp::MsgEntry> listed;
    std::uint16_t older = 0;
    std::map<std::uint32_t, std::string> bytes;   // by message number
    std::string finish_report;                    // a failed handling's report
    bool echo = false;
    std::vector<std::string> calls;
    std::vector<std::string> added_to;            // the recipient of each new message

    void note(const std::string& call) {
        calls.push_back(call);
        if (echo) std::fprintf(stderr, "[%s]\n", call.c_str());
    }
    static std::string number(const kesp::Message& m) { return std::to_string(m.entry.number); }

    kesp::PassStart start_pass(std::string& report) override {
        note("start_pass");
        report = start_report;
        return start;
    }
    bool list_new(std::vector<kesp::MsgEntry>& entries, std::uint16_t& passed_over, std::string&) override {
        note("list_new");
        entries = listed;
        passed_over = older;
        return true;
    }
    kesp::ReadOutcome read(kesp::Message& m, std::string&) override {
        note("read " + number(m));
        const std::string& file = bytes.at(m.entry.number);
        m.path = "C:\\NETMAIL\\" + number(m) + ".msg";
        if (file.size() < kesp::MSG_HEADER_SIZE) return kesp::READ_CORRUPT;
        m.header = kesp::header_from_bytes(reinterpret_cast<const std::uint8_t*>(file.data()));
        if (m.header.attribute & kesp::ATTR_SENT) return kesp::READ_SENT;
        kesp::take_header(m);
        const std::string text = file.substr(kesp::MSG_HEADER_SIZE);
        std::copy(text.begin(), text.end(), m.text);
        kesp::convert_text(m, static_cast<std::uint32_t>(text.size()));
        return kesp::READ_OK;
    }
    void leave_alone(const kesp::Message& m) override { note("leave_alone " + number(m)); }
    void begin_handling(const kesp::Message& m) override { note("begin_handling " + number(m)); }
    kesp::CopyOutcome copy_to_bad_mail(const kesp::Message& m, int& folder_error) override {
        note("copy_to_bad_mail " + number(m));
        folder_error = 0;
        return kesp::COPY_MADE;
    }
    bool open_new_message(const kesp::Message& m) override {
        note("open_new_message " + number(m));
        return true;
    }
    bool add_message(const kesp::ComposedMessage& composed) override {
        note("add_message");
        added_to.push_back(kesp::field_text(composed.header.to_user));
        return true;
    }
    bool rewrite(const kesp::Message& m, const kesp::ComposedMessage& composed, bool read_only) override {
        note("rewrite " + number(m) + (read_only ? " read-only" : ""));
        bytes[m.entry.number] = composed.text;
        return true;
    }
    bool finish_handling(const kesp::Message& m, std::string& report) override {
        note("finish_handling " + number(m));
        report = finish_report;
        return finish_report.empty();
    }
    bool end_pass(bool complete, std::string&) override {
        note(complete ? "end_pass complete" : "end_pass given up");
        return true;
    }

    void add(std::uint32_t number, const std::string& message, std::uint16_t status = 0) {
        kesp::MsgEntry entry;
        entry.number = number;
        entry.status = status;
        listed.push_back(entry);
        bytes[number] = message;
    }
};

std::string from_seven(std::uint16_t dest_node, const std::string& text, std::uint16_t attribute = 0) {
    return message_bytes(routed_msg(280, 7, 280, dest_node, text, attribute));
}

const std::string OWN_VIA_LINE = "\r\x01Via Kesp+ 2:280/1, Jun  1 1991 at 11:00\r";

} // namespace

// One pass over messages of every kind: each takes its road, and only a message that
// is handled is begun, written and finished.
TEST(NetpassStore, EachMessageAsksTheStoreForItsRoad) {
    NodeWorld world;
    kesp::settings.bad_mail_path = world.dir.file("badmail");
    kesp::settings.crd = true;
    kesp::settings.bad_destination = kesp::WarningText{"No such node"};
    kesp::settings.routed_crash = kesp::WarningText{"No crash mail here"};
    world.build();
    make_dirs(world.dir.file("badmail"));
    RecordingStore store;
    store.older = 2;
    store.add(1, from_seven(2, "Plain\r"));
    store.add(2, from_seven(2, "Plain, read-only\r"), kesp::MF_READ_ONLY);
    store.add(3, from_seven(99, "To nobody\r"));
    store.add(4, from_seven(2, "Crash\r", kesp::ATTR_CRASH), kesp::MF_READ_ONLY);
    store.add(5, from_seven(2, "Gone\r", kesp::ATTR_SENT));
    store.add(6, from_seven(2, "Handled" + OWN_VIA_LINE));
    store.add(7, std::string(100, 'x'));
    store.add(8, from_seven(2, "Looped" + OWN_VIA_LINE + "\x01Via Other 2:280/9, later\r"));

    kesp::process_net(store);

    const std::vector<std::string> expected = {
        "start_pass", "list_new",
        "read 1", "begin_handling 1", "rewrite 1", "finish_handling 1",
        "read 2", "begin_handling 2", "rewrite 2 read-only", "finish_handling 2",
        // Returned to its sender in its own place, copied to bad mail first.
        "read 3", "begin_handling 3", "copy_to_bad_mail 3", "rewrite 3", "finish_handling 3",
        // Travels on without its Crash bit, read-only again; the warning is a new message.
        "read 4", "begin_handling 4", "copy_to_bad_mail 4", "rewrite 4 read-only", "open_new_message 4",
        "add_message", "finish_handling 4",
        "read 5", "leave_alone 5",
        "read 6", "leave_alone 6",
        "read 7", "leave_alone 7",
        // Locked: read-only from now on.
        "read 8", "begin_handling 8", "copy_to_bad_mail 8", "rewrite 8 read-only", "finish_handling 8",
        "end_pass complete",
    };
    EXPECT_EQ(store.calls, expected);
    EXPECT_EQ(store.added_to, std::vector<std::string>{"Alice Sender"});
    EXPECT_NE(store.bytes[4].find("Crash\r\x01" "Crash attribute stripped at 2:280/1\r\x01Via Kesp+ 2:280/1"),
              std::string::npos)
        << escaped(store.bytes[4]);
    kesp::close_log();
    // Eight listed and two older ones; passed over: the two, the Sent one and the one
    // already handled.
    EXPECT_TRUE(world.logged("Processed: 6 Skipped: 4 Error: 3")) << read_file(world.log);
    EXPECT_TRUE(world.logged("read_msg: corrupt message: 7.msg"));
}

// A handling that fails ends the run: the report is shown and logged, the lines held
// about the message are dropped, and the pass is given up.
TEST(NetpassStore, FailedHandlingGivesThePassUp) {
    NodeWorld world;
    world.build();
    RecordingStore store;
    store.echo = true;
    store.finish_report = "write_msg: no room on disk, left unchanged: 1.msg";
    store.add(1, from_seven(2, "Plain\r"));
    store.add(2, from_seven(2, "Never read\r"));
    EXPECT_EXIT(kesp::process_net(store), ::testing::ExitedWithCode(1),
                "\\[finish_handling 1\\]\nError: write_msg: no room on disk, left unchanged: 1.msg\n"
                "\\[end_pass given up\\]\n$");
    EXPECT_TRUE(world.logged("write_msg: no room on disk, left unchanged: 1.msg"));
    EXPECT_FALSE(world.logged("#1 - Fr: Alice Sender (2:280/7)"));
}

// The start of the pass decides whether there is one.
TEST(NetpassStore, StartOfThePass) {
    NodeWorld world;
    world.build();
    RecordingStore empty;
    empty.start = kesp::PASS_NO_MAIL;
    empty.add(1, from_seven(2, "Not listed\r"));
    kesp::process_net(empty);
    EXPECT_EQ(empty.calls, std::vector<std::string>{"start_pass"});

    RecordingStore unreadable;
    unreadable.start = kesp::PASS_FAILED;
    unreadable.start_report = "Can't read netmail folder C:\\NETMAIL: No such file or directory";
    EXPECT_EXIT(kesp::process_net(unreadable), ::testing::ExitedWithCode(1),
                "^Error: Can't read netmail folder C:\\\\NETMAIL: No such file or directory\n$");
    EXPECT_TRUE(world.logged("Can't read netmail folder C:\\NETMAIL: No such file or directory"));
}
