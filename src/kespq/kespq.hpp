// kespq, the sysop's companion to kesp: node lookups, readable dumps of stored
// messages with what kesp would decide for them, the integrity check of the compiled
// nodelist, and a report of what kesp makes of its configuration. It reads kesp.cfg, fd.sys and the environment as kesp does, and
// changes nothing: the log stays closed, nothing is drawn, no file is written outside
// a temporary folder of its own.
//
//   kespq [-c<file>] [-r<dir>] [-f] ADDRESS...      lookups (z:n/f[.p][@domain])
//   kespq [-c<file>] [-r<dir>] [-f] -m FILE.msg...  message dumps
//   kespq [-c<file>] [-r<dir>] --check              index check
//   kespq [-c<file>] [-r<dir>] --config             what kesp makes of its configuration
//   kespq --help                                    the usage, on standard output
//   kespq --version                                 the version line, on standard output
//
// Exit codes: 0 all listed / all dumped / index sound / configuration without
// warnings; 1 an address not listed, a message that could not be read, a damaged
// index, warnings about the configuration; 2 a usage or configuration error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.hpp"

namespace kesp {

constexpr int KESPQ_OK = 0;
constexpr int KESPQ_NOT_ALL = 1;
constexpr int KESPQ_USAGE = 2;

enum KespqMode { KESPQ_LOOKUP, KESPQ_DUMP, KESPQ_CHECK, KESPQ_CONFIG };

struct KespqRequest {
    KespqMode mode = KESPQ_LOOKUP;
    std::vector<std::string> operands;   // addresses or message files
    bool help = false;                   // --help or -h: the usage, nothing else
    bool version = false;                // --version: the version line, nothing else
};

// Reads the options and operands (argv[1..]); the -c and -r values go where kesp
// puts them. nullopt (with the reason on standard error) for a usage error.
std::optional<KespqRequest> read_kespq_arguments(int argc, char** argv);

// "z:n/f" or "z:n/f.p", each number 0 to 65535, optionally followed by "@domain" as
// kespq prints it (the domain goes to `domain` when given, "" when there is none);
// nullopt for anything else.
std::optional<NetAddress> parse_address(const std::string& text, std::string* domain = nullptr);

// The bytes of a text made visible for a terminal or a pipe: CR is shown as "<CR>"
// and ends the output line (an LF right after it as "<LF>" before the line end), the
// soft CR 0x8D as "<8D>" likewise; NUL as "<NUL>", other control characters in caret
// form ("^A" for the SOH of a kludge line), DEL as "^?", other bytes from 0x80 up as
// "<XX>" in hexadecimal. Every output line begins with `indent`.
std::string visible_text(const std::string& bytes, const std::string& indent);
// One line (no line ends expected) made visible the same way, without line breaks.
std::string visible_line(const std::string& bytes);

// The modes; each prints its report on standard output and gives the exit code.
int kespq_lookup(const std::vector<std::string>& addresses);
int kespq_dump(const std::vector<std::string>& files);
int kespq_check();
// Reads the configuration itself (a fault that ends kesp's run is reported, not fatal).
int kespq_config();

// The list files of the statements located, as kesp does before it uses the index;
// false (reported) when the node index or the zone file is missing, so that nothing
// creates them. Notes on standard error when kesp would rebuild the index first.
bool prepare_node_index();

// The whole program: arguments, configuration, the mode; its exit code.
int run_kespq(int argc, char** argv);

} // namespace kesp
