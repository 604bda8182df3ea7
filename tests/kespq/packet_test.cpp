// kespq --packet: mail packets of each header form read end to end, the damage of a
// packet cut at every length and of each kind of broken field named with its offset,
// the password kept back unless asked for, and a packet written by Debian's crashwrite.
//
// The packets are built here byte by byte from the layouts, independently of the
// reader: the builder knows where each field lies, and so where a cut lands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "kespq/kespq_fixture.hpp"

namespace kesp_test {
namespace {

// Builds mail packets in memory, writes them to a temporary folder, runs kespq --packet on them
// and compares its printed report with what the builder knows. A header function supplies the
// first 58 bytes, build_packet appends the messages and the closing zero word and records where
// each field begins, and those offsets become the expected numbers. Many packets go into one run,
// and reports() splits the output again, so files and expectations are matched by their order. The
// last test takes its packet from another program instead, which checks the reader against bytes
// not made here.
struct Address {
    std::uint16_t zone, net, node, point;
};

// Starts with two NUL bytes for each value and has put_u16 fill them in place, so six values give
// a 12-byte string. Callers add up these sizes to make fields land on their offsets.
std::string words(std::initializer_list<std::uint16_t> values) {
    std::string bytes(values.size() * 2, '\0');
    std::size_t at = 0;
    for (std::uint16_t v : values) {
        put_u16(bytes, at, v);
        at += 2;
    }
    return bytes;
}

// A NUL-padded field of `size` bytes.
std::string padded(const std::string& text, std::size_t size) {
    // Text longer than the field is cut, and text that fills it leaves no NUL at all: an 8-letter
    // password takes the whole of its 8 bytes, and a 20-character date gives a field without an
    // end mark.
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    return field;
}

// The month counts from 0, so 4 is May. In the two forms that use it, the six words follow the two
// node words and cover offsets 4 to 15.
const std::string DATE_WORDS = words({2024, 4, 31, 16, 33, 5});   // 2024-05-31 16:33:05

// The original form: zones at 34 and 36, 20 bytes of fill.
std::string header_2(Address from, Address to, const std::string& password) {
    // The parts have to add up to 58 bytes: nodes at 0, date at 4, baud at 16, packet type at 18,
    // nets at 20, product and serial bytes at 24, password at 26, zones at 34 and fill from 38.
    std::string h = words({from.node, to.node}) + DATE_WORDS + words({9600, 2, from.net, to.net});
    h += std::string("\x01\x07", 2) + padded(password, 8) + words({from.zone, to.zone}) + std::string(20, '\0');
    return h;
}

// The capability word form; a point's origNet is 0xFFFF with its net in auxNet
// (`aux_net`), or its node's net as the older form writes it.
std::string header_2plus(Address from, Address to, const std::string& password, bool aux_net) {
    // Only a sender with a point number and aux_net set gets the 0xFFFF form. With aux_net false,
    // the same point keeps its real net at offset 20 and auxNet stays 0, while the point number at
    // offset 50 is written either way.
    const bool point = from.point != 0 && aux_net;
    std::string h = words({from.node, to.node}) + DATE_WORDS +
                    words({0, 2, point ? std::uint16_t(0xFFFF) : from.net, to.net});
    // The product code and the revision are each split over two places: bytes 24 and 25 hold 0xFE
    // and 1, bytes 42 and 43 hold 0x12 and 7, which the report joins to product 0x12FE, revision
    // 1.7.
    h += std::string("\xFE\x01", 2) + padded(password, 8) + words({from.zone, to.zone});
    // auxNet lies at 38, the swapped capability word 0x0100 at 40 and the word itself, 0x0001, at
    // 44. Zones follow at 46 and 48, points at 50 and 52, and four bytes of product data end the
    // header at 58. Tests patch these offsets directly, so the order here must not shift.
    h += words({point ? from.net : std::uint16_t(0), 0x0100}) + std::string("\x12\x07", 2) +
         words({0x0001, from.zone, to.zone, from.point, to.point}) + "DATA";
    return h;
}

// Has no date: the points take offsets 4 and 6, eight zero bytes follow, and the word at 16, where
// the other forms keep the baud rate, is the subversion 2 that marks this form. The domains are
// 8-byte fields at 38 and 46, so "fido.net" fills its field with no NUL.
std::string header_2_2(Address from, Address to, const std::string& password, const std::string& from_domain,
                       const std::string& to_domain) {
    std::string h = words({from.node, to.node, from.point, to.point}) + std::string(8, '\0') +
                    words({2, 2, from.net, to.net});
    h += std::string("\x33\x04", 2) + padded(password, 8) + words({from.zone, to.zone}) + padded(from_domain, 8) +
         padded(to_domain, 8) + "DATA";
    return h;
}

// The defaults make a well-formed message, so a test sets only what it is about. The default date
// has 19 characters, which leaves exactly one byte of its 20-byte field for the NUL.
struct Packed {
    std::uint16_t orig_net = 280, orig_node = 2, dest_net = 280, dest_node = 1, attribute = 0x0001;
    std::string date = "31 May 24  16:33:05", to = "Joe Sysop", from = "Ann Second", subject = "Hello", text;
};

// Seven words and the 20-byte date make a fixed part of 34 bytes, with the date at 14;
// build_packet relies on both numbers. The NULs are added as single characters, because a "\0"
// literal would add nothing to a string.
std::string packed_bytes(const Packed& m) {
    std::string b = words({2, m.orig_node, m.dest_node, m.orig_net, m.dest_net, m.attribute, 0});
    b += padded(m.date, 20);
    return b + m.to + '\0' + m.from + '\0' + m.subject + '\0' + m.text + '\0';
}

// Where the fields of one packed message begin, from the start of the packet.
struct MessageOffsets {
    // Each offset names the first byte of its field. The end is one past the NUL that closes the
    // text, so it equals the start of the next message or, after the last one, the offset of the
    // end-of-packet word.
    std::size_t start, to, from, subject, text, end;
};

// The bytes together with the map of where things lie in them; end_word is the offset of the
// closing 0x0000, and the whole packet is two bytes longer than that.
struct BuiltPacket {
    std::string bytes;
    std::vector<MessageOffsets> messages;
    std::size_t end_word = 0;
};

// The offsets are worked out from the field lengths before the bytes are appended, so they must
// follow the layout of packed_bytes. For the first of the two usual messages: start 58, to 92,
// from 102 (9 letters and a NUL later), subject 113, text 119, and end 201 after 81 bytes of text
// and a NUL.
BuiltPacket build_packet(const std::string& header, const std::vector<Packed>& messages) {
    BuiltPacket p;
    p.bytes = header;
    for (const Packed& m : messages) {
        MessageOffsets o;
        o.start = p.bytes.size();
        o.to = o.start + 34;
        o.from = o.to + m.to.size() + 1;
        o.subject = o.from + m.from.size() + 1;
        o.text = o.subject + m.subject.size() + 1;
        o.end = o.text + m.text.size() + 1;
        p.messages.push_back(o);
        p.bytes += packed_bytes(m);
    }
    p.end_word = p.bytes.size();
    p.bytes += std::string(2, '\0');
    return p;
}

// The point has the same zone, net and node as NODE_2, so a report that loses the point number
// would print 2:280/2 and fail the comparison.
const Address NODE_2{2, 280, 2, 0}, NODE_1{2, 280, 1, 0}, POINT_5{2, 280, 2, 5};

std::vector<Packed> two_messages() {
    Packed first;
    // Mixes the cases of the text display: two kludge lines, an empty line, a tab shown as ^I, and
    // a line feed after a carriage return that is dropped. Seven lines remain without the kludges,
    // two more than the five that are shown.
    first.text = "\x01INTL 2:280/1 2:280/2\r\x01MSGID: 2:280/2 1a2b3c4d\rHello Joe,\r\r\tline 3\r\nline 4\r5\r6\r7\r";
    Packed second;
    second.from = "Tom";
    second.to = "Eve";
    // With an empty subject and an empty text, two NULs stand side by side, so the reader has to
    // count them as two fields and not as one end.
    second.subject = "";
    second.attribute = 0x0102;
    return {first, second};
}

// Puts --packet before the given arguments and runs in the folder of the packets, so that file
// names are short and appear in the output just as they were passed.
RunResult kespq_packet(const std::string& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--packet"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(kespq_binary(), all, cwd, {}, RunLimits{60, -1});
}

// The report of each packet in a run's output, in order: from its "Packet " line up to
// the blank line after it.
std::vector<std::string> reports(const std::string& out) {
    // Depends on a blank line occurring only between reports. An empty line of message text does
    // not break this, as it is printed with its indent of four blanks.
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = out.find("Packet ", at)) != std::string::npos) {
        std::size_t end = out.find("\n\n", at);
        // The length end + 1 - at keeps the newline of the report's last line and drops the blank
        // one, which is why the tests compare report endings with a newline included.
        found.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        // After a report that has no blank line behind it, the position moves to the end of the
        // output, where the next find fails and ends the loop.
        at = end == std::string::npos ? out.size() : end + 2;
    }
    return found;
}

TEST(KespqPacket, WholeReportOfATwoMessagePacket) {
    TempDir dir;
    // The one case compared letter by letter, so a change in wording or column width of the report
    // shows here first. The sender is a point in the 0xFFFF form, which brings in the remark about
    // auxNet.
    const BuiltPacket p = build_packet(header_2plus(POINT_5, NODE_1, "PW", true), two_messages());
    write_file(dir.file("out.pkt"), p.bytes);
    RunResult r = kespq_packet(dir.path, {"out.pkt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Packet out.pkt (" + std::to_string(p.bytes.size()) +
                         " bytes)\n"
                         "  type         2+ (capability word 0x0001, and its byte-swapped copy at offset 40 agrees)\n"
                         "  from         2:280/2.5 (a point: origNet 0xFFFF, the net from auxNet)\n"
                         "  to           2:280/1\n"
                         "  date         2024-05-31 16:33:05\n"
                         "  baud         0\n"
                         "  product      0x12FE, revision 1.7\n"
                         "  password     set, 2 characters (--show-password shows it)\n"
                         "  product data 44 41 54 41\n"
                         "Message 1 at offset 58\n"
                         "  from         Ann Second, 280/2\n"
                         "  to           Joe Sysop, 280/1\n"
                         "  subject      Hello\n"
                         "  date         31 May 24  16:33:05\n"
                         "  attribute    0x0001 Private\n"
                         "  cost         0\n"
                         "  kludges      ^AINTL 2:280/1 2:280/2\n"
                         "               ^AMSGID: 2:280/2 1a2b3c4d\n"
                         "  text         7 lines, 81 bytes with the kludges; the first 5:\n"
                         "    Hello Joe,\n"
                         "    \n"
                         "    ^Iline 3\n"
                         "    line 4\n"
                         "    5\n"
                         "    (2 more lines)\n"
                         "Message 2 at offset " + std::to_string(p.messages[1].start) + "\n"
                         "  from         Tom, 280/2\n"
                         "  to           Eve, 280/1\n"
                         "  subject      \n"
                         "  date         31 May 24  16:33:05\n"
                         "  attribute    0x0102 Crash Local\n"
                         "  cost         0\n"
                         "  kludges      none\n"
                         "  text         0 lines, 0 bytes with the kludges\n"
                         "2 messages, the end-of-packet word at offset " + std::to_string(p.end_word) +
                         ": the packet is sound\n\n");
}

// A case gives the finished header bytes and the start of the expected report; lines may stop
// early when only the first rows matter to the case.
struct HeaderCase {
    const char* what;
    std::string header;
    std::string lines;   // the report's header lines, from "type" up to "password"
};

// Each form told apart as its documents say, the addresses taken from where each keeps
// them.
TEST(KespqPacket, EachHeaderFormReadFromItsOwnLayout) {
    // Both 2+ marks must agree for the form to be recognised. Here the copy at 40 becomes 0x0001
    // instead of 0x0100, so the packet is expected to fall back to type 2.
    std::string wrong_copy = header_2plus(NODE_2, NODE_1, "", false);
    put_u16(wrong_copy, 40, 0x0001);   // not the byte-swapped capability word
    // These two words are a proper swapped pair, 0x0200 and 0x0002, so the check of the copy
    // passes and only the lowest bit is missing. The report must give this as the reason, not a
    // bad copy.
    std::string no_2plus_bit = header_2plus(NODE_2, NODE_1, "", false);
    put_u16(no_2plus_bit, 40, 0x0200);
    put_u16(no_2plus_bit, 44, 0x0002);
    // Clears the zones at 46 and 48 and puts 3 and 4 at 34 and 36. The unusual numbers prove which
    // place was read, since before the change both places held 2.
    std::string qmail_zones = header_2plus(POINT_5, NODE_1, "", true);
    put_u16(qmail_zones, 46, 0);
    put_u16(qmail_zones, 48, 0);
    put_u16(qmail_zones, 34, 3);
    put_u16(qmail_zones, 36, 4);
    const HeaderCase cases[] = {
        {"type 2 with zones", header_2(NODE_2, NODE_1, "ABCDEFGH"),
         "  type         2 (no 2.2 subversion word, no valid 2+ capability word)\n"
         "  from         2:280/2\n  to           2:280/1\n  date         2024-05-31 16:33:05\n"
         "  baud         9600\n  product      0x01, serial number 7\n"
         "  password     set, 8 characters (--show-password shows it)\n"},
        {"type 2 without zones", header_2({0, 280, 2, 0}, {0, 280, 1, 0}, ""),
         "  type         2 (no 2.2 subversion word, no valid 2+ capability word)\n"
         "  from         280/2 (no zone)\n  to           280/1 (no zone)\n  date         2024-05-31 16:33:05\n"
         "  baud         9600\n  product      0x01, serial number 7\n  password     none\n"},
        {"a capability word whose copy disagrees", wrong_copy,
         "  type         2 (no 2.2 subversion word, no valid 2+ capability word)\n"},
        {"a valid capability word without the 2+ bit", no_2plus_bit,
         "  type         2 (capability word 0x0002, without the 2+ bit)\n"},
        {"2+ from a point, the older form", header_2plus(POINT_5, NODE_1, "", false),
         "  type         2+ (capability word 0x0001, and its byte-swapped copy at offset 40 agrees)\n"
         "  from         2:280/2.5\n  to           2:280/1\n"},
        {"2+ with only the QMail zones", qmail_zones,
         "  type         2+ (capability word 0x0001, and its byte-swapped copy at offset 40 agrees)\n"
         "  from         3:280/2.5 (a point: origNet 0xFFFF, the net from auxNet)\n  to           4:280/1\n"},
        {"2.2 with domains", header_2_2(POINT_5, {2, 280, 1, 7}, "X", "fidonet", "fido.net"),
         "  type         2.2 (subversion word 2 at offset 16)\n"
         "  from         2:280/2.5@fidonet\n  to           2:280/1.7@fido.net\n"
         "  product      0x33, revision 4\n  password     set, 1 character (--show-password shows it)\n"},
    };
    TempDir dir;
    std::vector<std::string> files;
    // The files are named by their index and passed in that order, so report i belongs to case i
    // in the loop below.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.push_back(std::to_string(i) + ".pkt");
        write_file(dir.file(files.back()), build_packet(cases[i].header, two_messages()).bytes);
    }
    RunResult r = kespq_packet(dir.path, files);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::vector<std::string> found = reports(r.out);
    ASSERT_EQ(found.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The header lines asked for, from the type line on.
        const std::size_t type_at = found[i].find("  type ");
        ASSERT_NE(type_at, std::string::npos) << found[i];
        // Compares only as many characters as the case lists, so a case with just the type row
        // ignores what follows it.
        EXPECT_EQ(found[i].substr(type_at, cases[i].lines.size()), cases[i].lines);
        EXPECT_NE(found[i].find("2 messages, the end-of-packet word at offset"), std::string::npos) << found[i];
    }
}

// One packet of each form cut at every length: each cut is named at the offset where
// the builder knows it lands, with the messages read before it.
TEST(KespqPacket, CutAtEveryLength) {
    // The three headers have equal length but different layouts, so the cuts below 58 and the
    // message offsets after it must give the same results for each form.
    const std::vector<std::string> headers = {header_2(NODE_2, NODE_1, "PW"), header_2plus(POINT_5, NODE_1, "PW", true),
                                              header_2_2(POINT_5, NODE_1, "PW", "fidonet", "fidonet")};
    for (const std::string& header : headers) {
        const BuiltPacket p = build_packet(header, two_messages());
        SCOPED_TRACE("header type word at 16: " + std::to_string(static_cast<unsigned char>(header[16])));
        TempDir dir;
        std::vector<std::string> files;
        // Stops one byte short of the whole packet, so each file is cut, the first being empty.
        // All go into a single run, and the count of reports shows that an early failure does not
        // end it.
        for (std::size_t length = 0; length < p.bytes.size(); ++length) {
            files.push_back(std::to_string(length));
            write_file(dir.file(files.back()), p.bytes.substr(0, length));
        }
        RunResult r = kespq_packet(dir.path, files);
        EXPECT_EQ(r.exit_code, 1);
        const std::vector<std::string> found = reports(r.out);
        ASSERT_EQ(found.size(), p.bytes.size()) << r.err;
        for (std::size_t length = 0; length < p.bytes.size(); ++length) {
            // These starting values are the answer for a cut exactly between messages, at 58, 201
            // or 245 with the usual two: the damage lies at the end of the file and no field is
            // cut. The branches below replace them for the other lengths.
            std::size_t offset = length, read = 0;
            std::string what = "the file ends without the end-of-packet word (0x0000)";
            if (length < 58) {
                what = "the file ends within the packet header (" + std::to_string(length) + " of its 58 bytes)";
            } else {
                std::size_t k = 0;
                for (const MessageOffsets& o : p.messages) {
                    const std::string message = "message " + std::to_string(++k) + "'s ";
                    const char* const runs = " runs to the end of the file without its NUL";
                    // A message counts as read once its 34-byte fixed part is complete, even if a
                    // name or the text is then cut. Length 91 gives 0 messages read and length 92
                    // gives 1.
                    if (length >= o.to) read = k;
                    // The cut lies at or beyond the end of this message, so the next one is tried;
                    // after the last message the loop ends with the starting values still in
                    // place.
                    if (length >= o.end) continue;
                    if (length == o.start) break;
                    offset = o.start;
                    // From here the first bound above the cut decides the field. A cut at 101 has
                    // all nine letters of the to name but not its NUL, is below 102, and so is
                    // reported at 92, where that name begins, not at the end of the file.
                    if (length == o.start + 1)
                        what = "the file ends within a message type word (one byte of two): no end-of-packet word";
                    else if (length < o.to)
                        what = "the file ends within " + message + "header (" + std::to_string(length - o.start) +
                               " of its 34 bytes)";
                    else if (length < o.from) offset = o.to, what = message + "to name" + runs;
                    else if (length < o.subject) offset = o.from, what = message + "from name" + runs;
                    else if (length < o.text) offset = o.subject, what = message + "subject" + runs;
                    else offset = o.text, what = message + "text" + runs;
                    break;
                }
                // One byte of the closing word is left. The loop has passed both messages by then,
                // so this length needs its own answer, given at the offset of the word and not of
                // the cut.
                if (length == p.end_word + 1) {
                    offset = p.end_word;
                    what = "the file ends within a message type word (one byte of two): no end-of-packet word";
                }
            }
            const std::string& report = found[length];
            SCOPED_TRACE(report);
            const std::string damage = "\nDAMAGED at offset " + std::to_string(offset) + ": " + what + "\n";
            EXPECT_NE(report.find(damage), std::string::npos) << "length " << length << ": want" << damage;
            // First and last occurrence being the same place means that a single damage line was
            // printed, with no follow-up errors from the same cut.
            EXPECT_EQ(report.find("DAMAGED at offset"), report.rfind("DAMAGED at offset"));
            const std::string summary = std::to_string(read) + (read == 1 ? " message" : " messages") +
                                        " read: the packet is DAMAGED (1 problem)\n";
            EXPECT_EQ(report.substr(report.size() - summary.size()), summary) << "length " << length;
        }
    }
}

// An empty damage text means that no DAMAGED line may appear at all; the summary is the expected
// end of the report, without its newline.
struct DamageCase {
    const char* what;
    std::string bytes;
    std::string damage;   // the DAMAGED line without its "DAMAGED at offset ", or "" when sound
    const char* summary;
};

TEST(KespqPacket, EachKindOfDamageNamedWithItsOffset) {
    const std::string header = header_2plus(NODE_2, NODE_1, "", false);
    const BuiltPacket sound = build_packet(header, two_messages());
    const std::size_t second = sound.messages[1].start, first_to = sound.messages[0].to;
    // Builds a new pair of messages for each call, so a change made for one case cannot leak into
    // the next. The offsets of the changed packet are dropped; the cases use those of the sound
    // one, which still hold up to the changed field.
    auto with_first = [&](auto change) {
        std::vector<Packed> messages = two_messages();
        change(messages[0]);
        return build_packet(header, messages).bytes;
    };
    std::string bad_type = sound.bytes;
    // Spoils the type word of the second message only, so the first is still read and counted
    // before the reader gives up.
    put_u16(bad_type, second, 3);
    std::string bad_packet_type = sound.bytes;
    put_u16(bad_packet_type, 18, 3);
    // Exactly as long as the limits of the name and subject fields, which include the NUL: 36
    // letters leave no room for it, while 35 letters and a NUL just fit.
    const std::string x36(36, 'x'), x72(72, 'x');
    const std::string to_36 = with_first([&](Packed& m) { m.to = x36; });
    // With the usual first message this is 92 + 10 = 102. The subject case adds 11 for "Ann
    // Second" and its NUL, giving 113.
    const std::size_t from_at = first_to + 10;   // after "Joe Sysop" and its NUL
    const DamageCase cases[] = {
        {"a message type word 3", bad_type,
         std::to_string(second) + ": message type word 0x0003, not 2: nothing from here on can be read as messages",
         "1 message read: the packet is DAMAGED (1 problem)"},
        {"a packet type word 3", bad_packet_type,
         "18: packet type word 0x0003, not 2: not a packet of type 2, 2+ or 2.2",
         "0 messages read: the packet is DAMAGED (1 problem)"},
        {"a to name of 36 letters", to_36,
         std::to_string(first_to) + ": message 1's to name has no NUL within its 36 bytes",
         "1 message read: the packet is DAMAGED (1 problem)"},
        {"a from name of 36 letters", with_first([&](Packed& m) { m.from = x36; }),
         std::to_string(from_at) + ": message 1's from name has no NUL within its 36 bytes",
         "1 message read: the packet is DAMAGED (1 problem)"},
        {"a subject of 72 letters", with_first([&](Packed& m) { m.subject = x72; }),
         std::to_string(from_at + 11) + ": message 1's subject has no NUL within its 72 bytes",
         "1 message read: the packet is DAMAGED (1 problem)"},
        {"a date of 20 characters, read on", with_first([&](Packed& m) { m.date = "31 May 2024 16:33:05"; }),
         std::to_string(sound.messages[0].start + 14) + ": message 1's date field has no NUL within its 20 bytes",
         "2 messages read: the packet is DAMAGED (1 problem)"},
        {"bytes after the end", sound.bytes + "XYZ", std::to_string(sound.end_word + 2) + ": 3 bytes after the end-of-packet word",
         "2 messages read: the packet is DAMAGED (1 problem)"},
        {"names and subject one short of their limits", with_first([&](Packed& m) {
             // Dropping one letter gives names of 35 and a subject of 71, the longest that still
             // end within their limits, so this case pins the bound from the allowed side.
             m.to = x36.substr(1);
             m.from = x36.substr(1);
             m.subject = x72.substr(1);
         }),
         "", "the packet is sound"},
    };
    TempDir dir;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.push_back(std::to_string(i) + ".pkt");
        write_file(dir.file(files.back()), cases[i].bytes);
    }
    RunResult r = kespq_packet(dir.path, files);
    // One run covers all the cases, so the damaged packets set the exit code although the last one
    // is sound.
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> found = reports(r.out);
    ASSERT_EQ(found.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string& report = found[i];
        const std::size_t damage_at = report.find("DAMAGED at offset ");
        if (cases[i].damage.empty()) {
            EXPECT_EQ(damage_at, std::string::npos) << report;
        } else {
            EXPECT_NE(report.find("\nDAMAGED at offset " + cases[i].damage + "\n"), std::string::npos) << report;
            // Together with the check before it, this shows that the expected line is the only
            // damage line, so one fault is not reported twice.
            EXPECT_EQ(damage_at, report.rfind("DAMAGED at offset ")) << report;
        }
        const std::string summary = std::string(cases[i].summary) + "\n";
        EXPECT_EQ(report.substr(report.size() - summary.size()), summary) << report;
    }
}

// The two texts are what follows the password label without and with --show-password; for an empty
// password they are the same.
struct PasswordCase {
    std::string password;
    const char* hidden;
    const char* shown;
};

// The letters are shown only when asked for, nowhere else in the report.
TEST(KespqPacket, PasswordShownOnlyWhenAsked) {
    const PasswordCase cases[] = {
        {"QZXWVUTS", "set, 8 characters (--show-password shows it)", "set, 8 characters: \"QZXWVUTS\""},
        {"QZX", "set, 3 characters (--show-password shows it)", "set, 3 characters: \"QZX\""},
        {"", "none", "none"},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.password);
        TempDir dir;
        write_file(dir.file("p.pkt"), build_packet(header_2(NODE_2, NODE_1, c.password), two_messages()).bytes);
        RunResult hidden = kespq_packet(dir.path, {"p.pkt"});
        EXPECT_EQ(hidden.exit_code, 0);
        EXPECT_NE(hidden.out.find(std::string("\n  password     ") + c.hidden + "\n"), std::string::npos) << hidden.out;
        // Both set passwords begin with these three letters, so one search of the whole report
        // covers them, including places other than the password row.
        EXPECT_EQ(hidden.out.find("QZX"), std::string::npos) << hidden.out;
        RunResult shown = kespq_packet(dir.path, {"--show-password", "p.pkt"});
        EXPECT_EQ(shown.exit_code, 0);
        EXPECT_NE(shown.out.find(std::string("\n  password     ") + c.shown + "\n"), std::string::npos) << shown.out;
    }
}

// No configuration is read: in an empty folder without KESP, a packet is reported and a
// missing one is named; the options that do not go with --packet are refused.
TEST(KespqPacket, NeedsNoConfigurationAndRefusesWhatDoesNotGoWithIt) {
    TempDir dir;
    write_file(dir.file("good.pkt"), build_packet(header_2(NODE_2, NODE_1, ""), two_messages()).bytes);
    // The missing file comes first on purpose: the good packet after it must still be reported,
    // while the exit code stays 1 for the failure.
    RunResult r = kespq_packet(dir.path, {"missing.pkt", "good.pkt"});
    EXPECT_EQ(r.exit_code, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a test of
    // how the output begins. The same form checks the "kespq: " prefix below.
    EXPECT_EQ(r.out.rfind("missing.pkt: can't read (missing.pkt: No such file or directory)\n\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("Packet good.pkt ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": the packet is sound\n"), std::string::npos) << r.out;
    // The unreadable file is named in the normal output, in its place among the reports, and
    // nothing goes to the error stream.
    EXPECT_EQ(r.err, "");

    // Four lines lack a packet file or mix --packet with another mode; the last gives
    // --show-password without --packet. It is also why the loop calls the program directly, as the
    // helper would add --packet.
    const std::vector<std::vector<std::string>> refused = {
        {"--packet"}, {"--packet", "-m", "good.pkt"}, {"--packet", "--check", "good.pkt"},
        {"--packet", "--config", "good.pkt"}, {"--show-password", "2:280/1"}};
    for (const std::vector<std::string>& args : refused) {
        RunResult u = run_program(kespq_binary(), args, dir.path, {}, RunLimits{60, -1});
        // A refused command line exits with 2, apart from the 1 of a packet that is damaged or
        // can't be read, and prints no report.
        EXPECT_EQ(u.exit_code, 2) << args.size();
        EXPECT_EQ(u.out, "");
        EXPECT_EQ(u.err.rfind("kespq: ", 0), 0u) << u.err;
    }
}

// The path of `name` on the test's PATH (or in /usr/bin), "" when it is not there.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty text here, since a string can't be built from a null pointer.
    // Adding /usr/bin at the end makes it the last folder tried, after those of PATH.
    std::istringstream folders(std::string(path ? path : "") + ":/usr/bin");
    std::string folder;
    // Empty entries are skipped, because joining one with the slash would look for the name in the
    // root folder.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && path_exists(folder + "/" + name)) return folder + "/" + name;
    return "";
}

// A packet of the tosser that Kesp's Linux node runs beside, as it writes them.
TEST(KespqPacket, PacketWrittenByCrashwrite) {
    const std::string crashwrite = program_on_path("crashwrite");
    if (crashwrite.empty())
        GTEST_SKIP() << "crashwrite (Debian's crashmail) is not installed; make test STACK=yes installs it";
    TempDir dir;
    make_dirs(dir.file("out"));
    write_file(dir.file("text.txt"), "Hello from crashwrite.\nSecond line.\n");
    // The message comes from point 2:280/2.5 but the packet from node 2:280/2, so the two
    // addresses can be told apart. The packet header and the message header then both show node 2,
    // and the point is expected in the FMPT and MSGID kludges.
    RunResult w = run_program(crashwrite,
                              {"DIR", dir.file("out"), "FROMNAME", "Ann Second", "FROMADDR", "2:280/2.5", "TONAME",
                               "Joe Sysop", "TOADDR", "2:280/1", "SUBJECT", "Packet test", "TEXT", dir.file("text.txt"),
                               "PKTFROMADDR", "2:280/2", "PKTTOADDR", "2:280/1", "PASSWORD", "qzxwvu"},
                              dir.path, {}, RunLimits{20, -1});
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
    std::vector<std::string> made;
    // The program picks the file name itself, so the packet is found by listing the folder. The
    // text file lies outside that folder to keep the count at one.
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1u);

    RunResult r = kespq_packet(dir.path, {made[0]});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const std::vector<std::string> lines = {
        "  type         2+ (capability word 0x0001, and its byte-swapped copy at offset 40 agrees)",
        "  from         2:280/2", "  to           2:280/1", "  password     set, 6 characters (--show-password shows it)",
        "Message 1 at offset 58", "  from         Ann Second, 280/2", "  to           Joe Sysop, 280/1",
        "  subject      Packet test", "  text         2 lines", "    Hello from crashwrite.", "    Second line."};
    // The lines must occur in this order. The leading newline ties each to the start of a line,
    // and moving on by one leaves the newline that ends it for the next search. The order also
    // separates the packet's from and to rows from those of the message.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = r.out.find("\n" + line, at);
        ASSERT_NE(found, std::string::npos) << "missing line: " << line << "\nin:\n" << r.out;
        at = found + 1;
    }
    // Looked for without regard to order. The MSGID is matched only up to the blank after the
    // address, as the rest of it is not set by the arguments above.
    for (const char* kludge : {"^AFMPT 5\n", "^AINTL 2:280/1 2:280/2\n", "^AMSGID: 2:280/2.5 "})
        EXPECT_NE(r.out.find(kludge), std::string::npos) << kludge << " in:\n" << r.out;
    EXPECT_NE(r.out.find("1 message, the end-of-packet word at offset "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("qzxwvu"), std::string::npos) << r.out;
}

} // namespace
} // namespace kesp_test
