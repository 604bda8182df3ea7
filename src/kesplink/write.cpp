// kesplink write: the command line of a new message, its checks, and its storing.
#include "kesplink/write.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/places.hpp"
#include "kesplink/kesplink.hpp"
#include "msg/address_text.hpp"
#include "msg/akas.hpp"
#include "msg/compose.hpp"
#include "msg/returns.hpp"
#include "nodelist/ownaddr.hpp"
#include "output/buffer.hpp"

namespace kesp {

// Indented by seven spaces, the width of "usage: ", so that it lines up below the lines
// print_usage puts before it. write_usage relies on that width when it skips the first six.
const char* const WRITE_USAGE =
    "       kesplink [-c<file>] write --to NAME --to-address ADDRESS [--subject TEXT]\n"
    "                [--from NAME] [--from-address ADDRESS] [--text FILE]\n"
    "                [--crash] [--hold] [--attach] [--request] [--kill-sent] [--local]\n";

namespace {

// Pairs an option that stands alone with the attribute bit it sets in the new message.
struct AttributeOption {
    const char* option;
    std::uint16_t bit;
};

// Matched against the whole operand before any "=" is split off, so "--crash=1" matches nothing
// here and ends as an unknown option.
const AttributeOption ATTRIBUTE_OPTIONS[] = {
    {"--crash", ATTR_CRASH},          {"--hold", ATTR_HOLD},
    {"--attach", ATTR_FILE_ATTACHED}, {"--request", ATTR_FILE_REQUEST},
    {"--kill-sent", ATTR_KILL_SENT},  {"--local", ATTR_LOCAL},
};

// Options that take a value.
const char* const VALUE_OPTIONS[] = {"--to", "--to-address", "--from", "--from-address", "--subject", "--text"};

// A text read this far cannot be stored within the message buffer even with every line
// end a CR LF.
constexpr std::size_t TEXT_READ_LIMIT = 2 * MESSAGE_BUFFER_SIZE + 2;

// For a command line that is itself wrong. It returns nullopt so that a caller can report and give
// up in one statement. Skipping six characters of WRITE_USAGE leaves one space after "usage:".
std::optional<WriteRequest> write_usage(const std::string& text) {
    std::fprintf(stderr, "kesplink: write: %s\nusage:%s", text.c_str(), WRITE_USAGE + 6);
    return std::nullopt;
}

// For a well-formed request that can't be carried out as given: the reason alone, without the
// usage lines.
int refuse(const std::string& text) {
    std::fprintf(stderr, "kesplink: write: %s\n", text.c_str());
    return KESPLINK_USAGE;
}

// Reports a bad address itself, so the caller returns nullopt without a message of its own.
std::optional<NetAddress> address_value(const std::string& option, const std::string& value) {
    std::optional<NetAddress> address = parse_address(value);
    if (!address) write_usage(option + " takes an address (z:n/f or z:n/f.p, either with @domain), not '" + value + "'");
    return address;
}

// The whole text of `file` (standard input when none) into `text`, at most
// TEXT_READ_LIMIT bytes; false with `why` when it cannot be read.
bool read_text_input(const std::optional<std::string>& file, std::string& text, std::string& why) {
    char chunk[8192];
    if (!file || *file == "-") {
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
            text.append(chunk, got);
            // A short fread means end of input or an error, which ferror tells apart below. The
            // size is tested after the append, so the text can pass the limit by up to one chunk;
            // the caller then refuses it by its stored size.
            if (got < sizeof chunk || text.size() > TEXT_READ_LIMIT) break;
        }
        if (std::ferror(stdin)) {
            why = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    HostFile input;
    if (!file_open(input, *file, OPEN_READ, SHARE_DENY_NONE)) {
        why = open_failure_text();
        return false;
    }
    for (;;) {
        const long got = file_read(input, chunk, sizeof chunk);
        if (got < 0) {
            why = system_failure_text(*file);
            return false;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // Unlike the standard input loop, only a read of 0 bytes counts as the end here; a short
        // read just leads to another one.
        if (got == 0 || text.size() > TEXT_READ_LIMIT) return true;
    }
}

// What the header cannot hold of a field, or "".
std::string field_fault(const char* what, const std::string& text, std::size_t limit, bool required) {
    if (required && text.empty()) return std::string(what) + " is empty";
    // Counted in bytes, not characters: a letter encoded in two bytes takes two. A text of exactly
    // `limit` bytes passes.
    if (text.size() <= limit) return "";
    return std::string(what) + " '" + text + "' has " + std::to_string(text.size()) +
           " bytes; the header's field holds " + std::to_string(limit);
}

} // namespace

// Starts at operand 1, since operand 0 is the step's name. A value option given twice keeps its
// last value, while attribute options add up. Field lengths and empty names are left to
// kesplink_write.
std::optional<WriteRequest> read_write_arguments(const std::vector<std::string>& operands) {
    WriteRequest request;
    NewMessage& m = request.message;
    bool to_name = false, to_address = false;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        std::string option = operands[i];
        bool flag = false;
        for (const AttributeOption& a : ATTRIBUTE_OPTIONS) {
            if (option != a.option) continue;
            m.attribute |= a.bit;
            flag = true;
        }
        if (flag) continue;
        std::optional<std::string> value;
        // Only the first "=" splits: "--subject=a=b" gives the value "a=b". "--subject=" gives an
        // empty value, which still counts as one, so the next operand is not taken for it.
        if (const std::size_t equals = option.find('='); equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        bool takes_value = false;
        for (const char* known : VALUE_OPTIONS) takes_value |= option == known;
        if (!takes_value) return write_usage("unknown option '" + operands[i] + "'");
        if (!value) {
            if (i + 1 >= operands.size()) return write_usage(option + " needs a value");
            // The next operand is taken whatever it looks like: "--subject --crash" makes
            // "--crash" the subject and sets no bit.
            value = operands[++i];
        }
        if (option == "--to") {
            m.to_name = *value;
            to_name = true;
        } else if (option == "--from") {
            m.from_name = *value;
            request.from_name_given = true;
        } else if (option == "--subject") {
            m.subject = *value;
        } else if (option == "--text") {
            request.text_file = *value;
        } else {
            // Only the two address options get this far, since VALUE_OPTIONS has let nothing else
            // through. A new value option needs its own branch above, or it would be parsed as the
            // sender's address.
            const std::optional<NetAddress> address = address_value(option, *value);
            if (!address) return std::nullopt;
            if (option == "--to-address") {
                m.to = *address;
                to_address = true;
            } else {
                m.from = *address;
                request.from_address_given = true;
            }
        }
    }
    if (!to_name || !to_address) return write_usage("--to and --to-address name the recipient and are needed");
    return request;
}

// Fills in the defaults in `request` itself, then makes every check on the message before touching
// the folder. A fault in the request gives KESPLINK_USAGE; a folder that can't take the message
// gives KESPLINK_RETRY.
int kesplink_write(WriteRequest& request) {
    NewMessage& message = request.message;
    // The sender kesp would sign as, at the own address kesp chooses for the destination.
    if (!request.from_name_given) {
        if (!settings.sysop_name)
            return refuse("no sender's name: give --from NAME, or a name statement in " + settings.config_path);
        message.from_name = *settings.sysop_name;
    }
    if (!request.from_address_given) message.from = aka_at(choose_aka(message.to));
    // Tested after the sender's address is settled, so it covers both a given address and the
    // chosen one.
    if (is_own_aka(message.from)) message.attribute |= ATTR_LOCAL;

    // The first fault in this order is the one reported. The subject alone may be empty, unless
    // the attributes tested next need it.
    for (const std::string& fault :
         {field_fault("the sender's name", message.from_name, NAME_FIELD_LIMIT, true),
          field_fault("the recipient's name", message.to_name, NAME_FIELD_LIMIT, true),
          field_fault("the subject", message.subject, SUBJECT_FIELD_LIMIT, false)})
        if (!fault.empty()) return refuse(fault);
    if ((message.attribute & (ATTR_FILE_ATTACHED | ATTR_FILE_REQUEST)) && message.subject.empty())
        return refuse("--attach and --request take the file names from --subject, which is empty");

    std::string why;
    if (!read_text_input(request.text_file, message.text, why)) return refuse("can't read the text: " + why);
    // kesp leaves alone a message whose text its buffer cannot hold whole.
    const std::size_t stored = stored_text(message.text).size();
    // Must come before make_new_message, which works on the shared message buffer: the text has to
    // be known to fit first.
    if (stored > MESSAGE_BUFFER_SIZE)
        return refuse("the text has " + std::to_string(stored) + " bytes or more as stored; kesp handles a " +
                      "message of at most " + std::to_string(MESSAGE_BUFFER_SIZE) + " bytes of text");
    Message m;
    m.text = message_buffer.data();
    // A trial composition with serial 0, made to measure the text with its kludge lines, which can
    // pass the limit even when the bare text did not.
    make_new_message(message, 0, m);
    const std::size_t composed = compose_new_message(m).text.size();
    if (composed > MESSAGE_BUFFER_SIZE)
        return refuse("the text has " + std::to_string(composed) + " bytes with its kludge lines; kesp handles a " +
                      "message of at most " + std::to_string(MESSAGE_BUFFER_SIZE) + " bytes of text");

    // The serial is taken only for a message the folder can take.
    const std::string& folder = *settings.netmail_path;
    // A non-zero result is an error number for strerror. It ends the step before a serial is used
    // up.
    if (const int error = folder_error(folder)) {
        std::fprintf(stderr, "kesplink: write: can't write into the netmail folder %s (%s: %s)\n", folder.c_str(),
                     absolute_host_path(folder).c_str(), std::strerror(error));
        return KESPLINK_RETRY;
    }
    m.msgid_serial = new_serial();
    // Composed anew, because the trial result was built with serial 0.
    const std::optional<std::string> path = store_in_msg_folder(folder, compose_new_message(m), why);
    if (!path) {
        std::fprintf(stderr, "kesplink: write: can't store the message (%s)\n", why.c_str());
        return KESPLINK_RETRY;
    }
    // A path together with a reason means the message is stored but the sync failed, so this only
    // warns and the step still succeeds. `why` is empty before the call, as read_text_input sets
    // it only when it fails.
    if (!why.empty()) std::fprintf(stderr, "kesplink: write: the folder could not be synced (%s)\n", why.c_str());
    std::printf("written: %s\n", absolute_host_path(*path).c_str());
    return KESPLINK_OK;
}

} // namespace kesp
