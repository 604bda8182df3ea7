// A small node for the address and return tests: a nodelist of zones 1 to 3 with
// their zone gates, a pointlist for the own boss, the settings of a node 2:280/1,
// a netmail folder and a log, all in a fresh folder. A test adjusts the settings (or
// the lists) and then calls build(), which compiles the index and makes the Via lines
// the way a run does.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "msg/addresses.hpp"
#include "msg/checks.hpp"
#include "msg/compose.hpp"
#include "msg/display.hpp"
#include "msg/folder_store.hpp"
#include "msg/message.hpp"
#include "msg/netpass.hpp"
#include "msg/returns.hpp"
#include "msg/scan.hpp"
#include "msg/via.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"
#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "time/ctime.hpp"

namespace kesp_test {

// 1991-06-01 12:00:00 UTC, the clock of every test here.
constexpr const char* WORLD_CLOCK = "675777600";
// The date line this clock gives without any zone set.
constexpr const char* WORLD_DATE = ", Jun  1 1991 at 12:00\r";

inline std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Zone gates: 1:1/2 and 1:1/3 in zone 1, 2:2/1 and 2:2/3 in zone 2. 3:50/5 is listed
// in zone 3 only; 2:280/8 is down.
inline std::string world_nodelist() {
    return crlf_lines({
        ";S Nodelist for the tests",
        "Zone,1,Zone_One,Somewhere,Zed_Zoneone,1-1,9600,CM",
        ",2,Gate_To_Two,Somewhere,Gary_Gate,1-2,9600,CM",
        ",3,Gate_To_Three,Somewhere,Gina_Gate,1-3,9600,CM",
        "Host,100,Net_100,Town,Hank_Host,1-100,9600,CM",
        ",1,Second_Aka,Town,Sam_Sysop,1-101,9600,CM",
        ",2,Node_Two,Town,Nora_North,1-102,9600,CM",
        ",7,Node_Seven,Town,Ned_Seven,1-107,9600,CM",
        "Zone,2,Zone_Two,Europe,Zoe_Zonetwo,2-2,9600,CM",
        ",1,Gate_To_One,Europe,Gus_Gate,2-1,9600,CM",
        ",3,Gate_To_Three,Europe,Gil_Gate,2-3,9600,CM",
        "Host,280,Net_280,City,Hal_Host,2-280,9600,CM",
        ",1,Own_Node,City,Sam_Sysop,2-2801,9600,CM",
        ",2,Bobs_Node,City,Bob_Receiver,2-2802,9600,CM",
        ",7,Alices_Node,City,Alice_Sender,2-2807,9600,CM",
        "Down,8,Down_Node,City,Dan_Down,2-2808,9600,CM",
        "Host,281,Net_281,City,Hilda_Host,2-2810,9600,CM",
        ",1,Other_Aka,City,Sam_Sysop,2-2811,9600,CM",
        "Zone,3,Zone_Three,Far,Zack_Zonethree,3-3,9600,CM",
        "Host,50,Net_50,Far,Helen_Host,3-50,9600,CM",
        ",5,Far_Node,Far,Fred_Faraway,3-55,9600,CM",
    });
}

// Point 5 of the own boss 2:280/1 is listed; 2:280/7 is no own boss, so its point 3
// is not entered.
inline std::string world_pointlist() {
    return crlf_lines({
        ";S Pointlist for the tests",
        "Boss,2:280/1",
        ",5,Point_Five,City,Paula_Point,-Unpublished-,9600,",
        "Boss,2:280/7",
        ",3,Alices_Point,City,Arthur_Point,-Unpublished-,9600,",
    });
}

struct NodeWorld {
    TempDir dir;
    std::string netmail = dir.file("netmail");
    std::string lists = dir.file("nodelist");
    std::string index = dir.file("index");
    std::string log = dir.file("kesp.log");
    std::string nodelist = world_nodelist();
    std::string pointlist = world_pointlist();
    kesp::FolderStore store{netmail};
    kesp::Message message;

    NodeWorld() {
        ::setenv("KESP_CLOCK", WORLD_CLOCK, 1);
        ::unsetenv("TZ");
        ::unsetenv("KESPTZ");
        kesp::read_zone();
        make_dirs(netmail);
        make_dirs(lists);
        make_dirs(index);
        kesp::settings = kesp::Settings{};
        kesp::message_buffer.assign(kesp::MESSAGE_BUFFER_SIZE + 1, 0);
        message.text = kesp::message_buffer.data();
        kesp::reset_serials();
        kesp::settings.akas = {{2, 280, 1, 0}};
        kesp::settings.netmail_path = netmail;
        kesp::settings.index_path = index;
        kesp::settings.log_file = log;
        kesp::NodelistSpec nodes;
        nodes.name = lists + "/NODELIST.TXT";
        kesp::NodelistSpec points;
        points.name = lists + "/POINTS.TXT";
        points.kind = 1;
        kesp::settings.nodelists = {nodes, points};
        kesp::settings.has_pointlist = true;
    }
    ~NodeWorld() {
        kesp::close_node_index();
        kesp::close_log();
    }

    // Compiles the lists, makes the Via lines, opens the log.
    void build() {
        write_file(lists + "/NODELIST.TXT", nodelist);
        write_file(lists + "/POINTS.TXT", pointlist);
        kesp::close_node_index();
        for (kesp::NodelistSpec& spec : kesp::settings.nodelists) kesp::resolve_list_file(spec);
        kesp::compile_nodelist();
        kesp::make_vias();
        kesp::close_log();
        ASSERT_TRUE(kesp::open_log(log));
        store.next_netmail_number = kesp::next_msg_number(netmail);
    }

    // Stores the message as <number>.msg and reads it the way the pass does: read,
    // resolved, checked; the texts of the display made. The message stays in hand (its
    // file open) for a handling.
    kesp::Message& load(const StoredMsg& msg, unsigned number = 1) {
        write_message(netmail, number, msg);
        return load_file(number);
    }

    // Reads <number>.msg as it stands in the netmail folder.
    kesp::Message& load_file(unsigned number) {
        store.leave_alone(message);
        store.next_netmail_number = kesp::next_msg_number(netmail);
        message = kesp::Message{};
        message.text = kesp::message_buffer.data();
        message.entry.number = number;
        message.entry.file_name = std::to_string(number) + ".msg";
        if (kesp::read_msg(store, message)) {
            kesp::resolve_addresses(message);
            kesp::run_checks(message);
            kesp::force_intl(message);
            kesp::make_msg_texts(message);
        }
        return message;
    }

    // The message in hand rewritten as composed now, in a handling of its own; the
    // handling's report when it failed.
    std::string handle(const kesp::WarningText* warning = nullptr, const char* diag = nullptr) {
        store.begin_handling(message);
        store.rewrite(message, kesp::compose_message(message, warning, diag), false);
        return finish();
    }

    // The end of a handling begun by the test; its report when it failed.
    std::string finish() {
        std::string report;
        return store.finish_handling(message, report) ? "" : report;
    }

    std::string file_of(unsigned number) const {
        return read_file(netmail + "/" + std::to_string(number) + ".msg");
    }

    // The message rewritten in place, as the pass does for a message without problems.
    ParsedMsg rewrite(unsigned number = 1) {
        EXPECT_EQ(handle(), "");
        return parse_message(file_of(number));
    }

    // The log lines written so far, without their mark and time ("! 12:00:00  ").
    std::vector<std::string> log_texts() {
        std::vector<std::string> texts;
        std::string all = read_file(log);
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(start, end - start);
            if (line.size() > 12 && line[1] == ' ' && line[4] == ':') texts.push_back(line.substr(12));
            start = end + 1;
        }
        return texts;
    }

    bool logged(const std::string& text) {
        for (const std::string& line : log_texts()) {
            if (line == text) return true;
        }
        return false;
    }

};

} // namespace kesp_test
