// Stored messages for tests: build the bytes of a "*.msg" file from readable fields,
// and take a written file apart again for byte comparisons.
//
// The builder is written from the file layout alone (it does not use the program's
// header code), so a test that compares the program's output with it checks both.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesp_test {

// One stored message as a test writes it.
struct StoredMsg {
    std::string from_user = "Alice Sender";
    std::string to_user = "Bob Receiver";
    std::string subject = "Test subject";
    std::string date_time = "01 Jun 91  12:00:00";
    std::uint16_t times_read = 0;
    std::uint16_t dest_node = 2;
    std::uint16_t orig_node = 1;
    std::uint16_t cost = 0;
    std::uint16_t orig_net = 280;
    std::uint16_t dest_net = 280;
    std::string fill = std::string(8, '\0');   // bytes 176-183, exactly 8
    std::uint16_t reply_to = 0;
    std::uint16_t attribute = 0;
    std::uint16_t next_reply = 0;
    std::string text;                          // the text bytes, kludges included
    bool terminating_nul = true;               // append one NUL after the text
};

// The 190 header bytes. Name fields are NUL-padded to their size (cut to size - 1).
std::string header_bytes(const StoredMsg& msg);
// Header, text and (when asked) the terminating NUL.
std::string message_bytes(const StoredMsg& msg);
// Writes message_bytes() to folder/<number>.msg and returns that path.
std::string write_message(const std::string& folder, unsigned number, const StoredMsg& msg);

// A message from orig_net/orig_node to dest_net/dest_node with `text`; the other fields
// keep their defaults.
StoredMsg routed_msg(std::uint16_t orig_net, std::uint16_t orig_node, std::uint16_t dest_net,
                     std::uint16_t dest_node, const std::string& text, std::uint16_t attribute = 0);

// "\x01" + body + "\r": one kludge line as stored.
std::string kludge(const std::string& body);

// A written message file taken apart.
struct ParsedMsg {
    bool has_header = false;       // at least 190 bytes
    std::string header;            // the 190 raw header bytes
    std::string from_user, to_user, subject, date_time;   // up to the first NUL
    std::uint16_t times_read = 0, dest_node = 0, orig_node = 0, cost = 0;
    std::uint16_t orig_net = 0, dest_net = 0, reply_to = 0, attribute = 0, next_reply = 0;
    std::string fill;              // bytes 176-183
    std::string body;              // everything after the header
    std::string text;              // body up to its first NUL (all of it without a NUL)
    bool ends_with_single_nul = false;   // body holds exactly one NUL, as its last byte
    std::vector<std::string> kludges;    // the leading kludge lines, without SOH and CR
    std::string after_kludges;           // text after the leading kludge lines
};

ParsedMsg parse_message(const std::string& bytes);
ParsedMsg read_message(const std::string& path);

// Every *.msg file of a folder, by name, with its bytes.
std::map<std::string, std::string> messages_in(const std::string& folder);
// A whole message as the program writes it: a header, text, exactly one NUL at the end.
bool whole_message(const std::string& bytes);

// Bytes shown with C escapes (\r, \n, \x01...), for readable failure messages.
std::string escaped(const std::string& bytes);

} // namespace kesp_test

namespace kesp_test {

// A buffer of the driver's message-buffer size (plus the terminating NUL), to lend to a
// message as the netmail pass lends the run's; the same buffer every call.
std::uint8_t* test_message_buffer();

} // namespace kesp_test
