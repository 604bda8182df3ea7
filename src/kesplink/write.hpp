// kesplink write: a new netmail message from the node's sysop into the netmail folder,
// laid out as kesp lays out the mail it passes on (msg/newmsg.hpp), for kesp's next
// pass to handle like any other message.
//
//   kesplink [-c<file>] write --to NAME --to-address ADDRESS [--subject TEXT]
//            [--from NAME] [--from-address ADDRESS] [--text FILE]
//            [--crash] [--hold] [--attach] [--request] [--kill-sent] [--local]
//
// A value follows its option as the next argument or after "=" (--to=NAME). The
// sender is the sysop of kesp.cfg's name statement at the own address kesp would
// choose for the destination, unless --from and --from-address say otherwise; the text
// comes from FILE, or from standard input without --text (or with --text -). Private
// is always set, Local when the message is from one of the own addresses (or with
// --local). An address may carry "@domain", which is read and not used: the numbers
// decide.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "msg/newmsg.hpp"

namespace kesp {

// The usage lines of the step, for kesplink's usage text.
extern const char* const WRITE_USAGE;

// The step's request, as its operands give it.
struct WriteRequest {
    NewMessage message;
    bool from_name_given = false;
    bool from_address_given = false;
    std::optional<std::string> text_file;   // none: standard input
};

// Reads the operands after "write"; nullopt when they are wrong (reported on standard
// error, with the usage lines).
std::optional<WriteRequest> read_write_arguments(const std::vector<std::string>& operands);

// The step, with the configuration loaded: the defaults filled in, the fields and the
// text checked against what the header and kesp take, the message stored and its path
// reported on standard output. The exit code (kesplink.hpp).
int kesplink_write(WriteRequest& request);

} // namespace kesp
