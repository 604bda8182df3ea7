// Whole runs of the kesp program over many random netmail folders: random headers,
// attributes, kludge lines (good and broken), texts with NULs, soft CRs and trailing
// blanks, sizes up to and beyond the 49,152-byte text buffer. For every folder:
//
// - the run completes (exit code 0, no signal);
// - no message file that had a header is left shorter than one, and every file the
//   run created holds a whole message;
// - no text is cut: the bytes of every message's text that are not recognised kludge
//   lines (as the reader cuts them out) stand, in one piece, in the file afterwards
//   (with SOH shown as "@" when the file became a returned message), or the file is
//   exactly as it was;
// - a second run, with every file made newer than the marker so that it reads them
//   all again, changes no message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/msgfile.hpp"
#include "support/support.hpp"
#include "support/world.hpp"

namespace fs = std::filesystem;
using namespace kesp_test;

namespace {

constexpr std::size_t HEADER = 190;
constexpr std::size_t TEXT_BUFFER = 49152;

std::string node_list() {
    return "Zone,1,Zone_One,Town,Zed,-Unpublished-,300,XA\r\n"
           "Host,100,Net_100,Town,Hank,-Unpublished-,300,XA\r\n"
           ",2,Two,Town,Anne_Arbor,-Unpublished-,300,XA\r\n"
           "Zone,2,Zone_Two,Town,Zoe,-Unpublished-,300,XA\r\n"
           ",1,Gate,Town,Gerd_Gate,-Unpublished-,300,XA\r\n"
           "Host,280,Net_280,Town,Hugh,-Unpublished-,300,XA\r\n"
           ",1,Own,Town,Joe_Sysop,-Unpublished-,300,XA\r\n"
           ",2,Two,Town,Fred_Friend,-Unpublished-,300,XA\r\n"
           ",3,Three,Town,Tina_Third,-Unpublished-,300,XA\r\n"
           "Down,4,Four,Town,Dave_Down,-Unpublished-,300,XA\r\n"
           "Hold,5,Five,Town,Holly_Hold,-Unpublished-,300,XA\r\n";
}

// Random messages of the kinds a netmail folder sees.
struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}

    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <class T> const T& one_of(const std::vector<T>& items) { return items[pick(items.size())]; }

    std::string word() {
        static const std::vector<std::string> words = {
            "hello", "Fred", "the", "nodelist", "INTL", "Via", "zone", "2:280/2", "|", "$TOADDR",
            "\x8d", "\t", "caf\x82", "--- tear", " * Origin: x (2:280/3)", "end_w", "%s%n"};
        return one_of(words);
    }

    std::string address() {
        static const std::vector<std::string> addresses = {
            "2:280/1", "2:280/2", "2:280/3", "2:280/4", "2:280/77", "1:100/2", "1:100/9",
            "2:9280/5", "2:280/1.5", "3:640/5", "2:2/1", "0:0/0", "65535:65535/65535"};
        return one_of(addresses);
    }

    std::string kludge_line() {
        switch (pick(16)) {
        case 0: return "\x01INTL " + address() + " " + address();
        case 1: return "\x01INTL 2:280";                        // does not parse
        case 2: return "\x01" "FMPT " + std::to_string(pick(8));
        case 3: return "\x01TOPT " + std::to_string(pick(8));
        case 4: return "\x01MSGID: " + address() + (chance(30) ? "@fidonet" : "") + " " +
                       std::to_string(pick(0x7fffffff));
        case 5: return "\x01MSGID: fidonet#2:280/2 1234";        // not held
        case 6: return "\x01REPLY: " + address() + " abc";
        case 7: return "\x01PID:    GoldED 3.0";
        case 8: return "\x01" "FLAGS DIR IMM";
        case 9: return "\x01" "DOMAIN: 2:280/2 fidonet 1:100/2 othernet";
        case 10: return std::string("\x01Via Kesp+ 2:280/1") + (chance(70) ? "@fidonet" : "") +
                        ", Sep  8 2001 at 10:00";   // ours (with the domain it is listed under)
        case 11: return "\x01Via FrontDoor 2.26 " + address() + ", Sep  8 2001";
        case 12: return "\x01" "Route error detected at 2:280/1";
        case 13: return "\x01Unknown origin at 2:280/3";
        case 14: return "\x01" "TZUTC: 0100";
        default: return "\x01" "INTLX 1:1/1 2:2/2";   // counts as INTL, does not parse
        }
    }

    std::string line() {
        if (chance(25)) return kludge_line();
        std::string text;
        unsigned words = pick(12);
        for (unsigned i = 0; i < words; ++i) text += (i ? " " : "") + word();
        if (chance(10)) text += kludge_line();   // an SOH inside a line
        return text;
    }

    std::string line_end() {
        static const std::vector<std::string> ends = {"\r", "\r", "\r", "\r\n", "\x8d", "\n",
                                                      std::string(1, '\0'), " \r"};
        return one_of(ends);
    }

    std::string text() {
        std::string text;
        if (chance(8)) {
            // Around the size of the text buffer: just under, exactly, just over, far over.
            static const std::vector<std::size_t> sizes = {TEXT_BUFFER - 300, TEXT_BUFFER - 1,
                                                           TEXT_BUFFER, TEXT_BUFFER + 1,
                                                           TEXT_BUFFER + 5000};
            std::size_t size = one_of(sizes);
            while (text.size() < size) text += line() + line_end();
            text.resize(size);
        } else {
            unsigned lines = pick(30);
            for (unsigned i = 0; i < lines; ++i) text += line() + line_end();
        }
        if (chance(50)) text += std::string(1, '\0');
        if (chance(10)) text += "left over after the NUL\r";
        if (chance(10)) text += "  \r\r\n ";
        return text;
    }

    std::string name() {
        static const std::vector<std::string> names = {
            "Fred Friend", "Joe Sysop", "Nobody Here", "ARCmail", "Sysop", "Tina Third", "",
            std::string(40, 'x'), "Anne Reader", "kesp"};
        return one_of(names);
    }

    std::string message() {
        StoredMsg msg;
        msg.from_user = name();
        msg.to_user = name();
        msg.subject = chance(20) ? std::string(80, 's') : "subject " + word();
        static const std::vector<std::uint16_t> nets = {280, 280, 280, 100, 9280, 2, 0, 65535};
        static const std::vector<std::uint16_t> nodes = {1, 2, 3, 4, 5, 77, 0, 65535};
        msg.orig_net = one_of(nets);
        msg.orig_node = one_of(nodes);
        msg.dest_net = one_of(nets);
        msg.dest_node = one_of(nodes);
        msg.attribute = chance(20) ? static_cast<std::uint16_t>(pick(0x10000))
                                   : static_cast<std::uint16_t>(one_of(std::vector<unsigned>{
                                         0, 0x0001, 0x0002, 0x0010, 0x0020, 0x0080, 0x0100,
                                         0x0800, 0x0112}));
        if (chance(5)) msg.fill = "\x02\x00\x02\x00\x05\x00\x00\x00";
        msg.text = text();
        msg.terminating_nul = false;
        std::string bytes = message_bytes(msg);
        if (chance(4)) bytes.resize(pick(HEADER));   // shorter than a header
        return bytes;
    }
};

// The text of a message as the reader keeps it: NULs as CRs, the tail trimmed, the
// recognised kludge lines cut out (with their line ends), the last piece trimmed.
std::string kept_text(const std::string& file, bool domain_map) {
    std::string text = file.size() > HEADER ? file.substr(HEADER) : std::string();
    for (char& c : text)
        if (c == '\0') c = '\r';
    auto trailing = [](char c) {
        return c == '\0' || c == '\r' || c == '\x8d' || c == '\n' || c == ' ';
    };
    while (!text.empty() && trailing(text.back())) text.pop_back();
    static const std::vector<std::string> prefixes = {"\x01INTL", "\x01" "FMPT", "\x01TOPT",
                                                      "\x01MSGID:", "\x01REPLY:", "\x01PID:",
                                                      "\x01" "FLAGS"};
    std::vector<std::string> pieces;
    std::size_t piece_start = 0, at = 0;
    while ((at = text.find('\x01', at)) != std::string::npos) {
        bool kludge = text.compare(at, 8, "\x01" "DOMAIN:") == 0 && domain_map;
        for (const std::string& prefix : prefixes) kludge = kludge || text.compare(at, prefix.size(), prefix) == 0;
        if (!kludge) {
            ++at;
            continue;
        }
        if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
        std::size_t end = text.find_first_of(std::string("\r\x8d", 2), at);
        if (end == std::string::npos) {
            end = text.size();
        } else {
            ++end;
            if (end < text.size() && text[end] == '\n') ++end;
        }
        piece_start = at = end;
    }
    if (piece_start < text.size()) pieces.push_back(text.substr(piece_start));
    if (!pieces.empty()) {
        std::string& last = pieces.back();
        while (last.size() > 1 && trailing(last.back())) last.pop_back();
    }
    std::string kept;
    for (const std::string& piece : pieces) kept += piece;
    return kept;
}

void set_up_world(World& world, bool domain_map) {
    world.nodelist = node_list();
    world.nodelist_domain = "fidonet";
    world.pointlist = "Boss,2:280/1\r\n,5,Point,Town,Carl_Caller,-,300\r\n";
    world.bad_mail = true;
    world.statements = "crd\npointnet 2:9280\nallow 2:280/50\nuser Anne_Reader\n";
    if (domain_map) world.statements += "domain_map\n";
    for (const char* keyword : {"bad_origin", "bad_destination", "bad_gating", "routed_file",
                                "routed_req", "routed_crash", "no_user", "down"})
        world.warning(keyword, {std::string(keyword) + ": $DIAG at $MYADDR|", "from $FMUSER at $FMADDR",
                                "to $TOUSER at $TOADDR", ""});
    // RemoteAccess: CONFIG.RA names C:\RA as the folder of USERS.BBS.
    make_dirs(world.path("RA"));
    std::string config_ra(1024, '\0');
    config_ra[995] = 5;
    config_ra.replace(996, 5, "C:\\RA");
    write_file(world.path("RA/CONFIG.RA"), config_ra);
    std::string users(158, '\0');
    users[0] = 9;
    users.replace(1, 9, "Joe Sysop");
    write_file(world.path("RA/USERS.BBS"), users);
    world.env["RA"] = "C:\\RA";
}

TEST(WholeRunProperty, RandomFoldersKeepEveryMessageWhole) {
    constexpr unsigned FOLDERS = 200;
    for (unsigned seed = 1; seed <= FOLDERS; ++seed) {
        SCOPED_TRACE("folder seed " + std::to_string(seed));
        Generator gen(seed);
        World world;
        const bool domain_map = gen.chance(30);
        set_up_world(world, domain_map);
        unsigned count = 1 + gen.pick(8);
        for (unsigned n = 1; n <= count; ++n)
            write_file(world.netmail_file(std::to_string(n) + ".msg"), gen.message());
        if (gen.chance(20)) write_file(world.netmail_file("readme.msg"), "not a message");
        const auto before = messages_in(world.netmail());

        const RunResult first = world.run();
        ASSERT_EQ(first.exit_code, 0) << first.err << world.log();
        const auto after = messages_in(world.netmail());

        for (const auto& [name, original] : before) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(after.count(name));
            const std::string& now = after.at(name);
            if (now == original) continue;
            ASSERT_GE(original.size(), HEADER);
            ASSERT_TRUE(whole_message(now)) << escaped(now.substr(0, 400));
            std::string kept = kept_text(original, domain_map);
            const std::string now_text = now.substr(HEADER);
            if (now_text.find("\x01Message returned by") != std::string::npos) {
                for (char& c : kept)
                    if (c == '\x01') c = '@';
            }
            EXPECT_NE(now_text.find(kept), std::string::npos)
                << "kept text " << escaped(kept.substr(0, 300)) << "\nnot in "
                << escaped(now_text.substr(0, 600));
        }
        for (const auto& [name, bytes] : after) {
            EXPECT_TRUE(before.count(name) || whole_message(bytes)) << "new file " << name;
        }
        for (const auto& [name, bytes] : messages_in(world.badmail())) {
            EXPECT_GE(bytes.size(), HEADER + 3) << "bad-mail copy " << name;
        }

        // Every file newer than the marker: the second run reads them all again.
        for (const fs::directory_entry& entry : fs::directory_iterator(world.netmail()))
            if (entry.path().filename() != "kesp.mrk")
                fs::last_write_time(entry.path(), fs::file_time_type::clock::now() + std::chrono::seconds(10));
        const RunResult second = world.run();
        ASSERT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(messages_in(world.netmail()), after);
    }
}

} // namespace
