// kespq's command line and the order of its work.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kesp {

enum KespqMode { KESPQ_LOOKUP, KESPQ_DUMP, KESPQ_CHECK, KESPQ_CONFIG, KESPQ_PACKET };

struct KespqRequest {
    KespqMode mode = KESPQ_LOOKUP;
    std::vector<std::string> operands;   // addresses, message files or packet files
    bool show_password = false;          // --show-password: a packet's password in letters
    bool help = false;                   // --help or -h: the usage, nothing else
    bool version = false;                // --version: the version line, nothing else
};

// Reads the options and operands (argv[1..]); the -c and -r values go where kesp
// puts them. nullopt (with the reason on standard error) for a usage error.
std::optional<KespqRequest> read_kespq_arguments(int argc, char** argv);

// The whole program: arguments, configuration, the mode; its exit code.
int run_kespq(int argc, char** argv);

} // namespace kesp
