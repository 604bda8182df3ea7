// kesplink's command line: -c<file> as kesp reads it, then the step and its operand.
#include "kesplink/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/kespcfg.hpp"
#include "config/load_config.hpp"
#include "config/settings.hpp"
#include "driver/options.hpp"
#include "kesplink/cycle.hpp"
#include "kesplink/kesplink.hpp"
#include "kesplink/write.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"
#include "output/version.hpp"

namespace kesp {
namespace {

const char* const USAGE =
    "usage: kesplink [-c<file>] take\n"
    "       kesplink [-c<file>] hand DIR\n";

void print_usage(std::FILE* to) { std::fprintf(to, "%s%s", USAGE, WRITE_USAGE); }

int usage_error(const char* format, const char* what) {
    std::fprintf(stderr, "kesplink: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\n");
    print_usage(stderr);
    return KESPLINK_USAGE;
}

} // namespace

int run_kesplink(int argc, char** argv) {
    // As for kespq: a fatal error of the library ends the run as a configuration
    // error, boxes become lines on standard error, the log stays closed, and the
    // compiled nodelist is only read.
    set_failure_exit_code(KESPLINK_USAGE);
    node_index_inspect_only = true;
    // kesp's closing notes (where kesp.cfg was looked for, what a drive without its
    // KESP_DRIVE_ variable stands for) close kesplink too, however it ends.
    std::atexit(show_closing_notes);
    read_environment();
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            print_usage(stdout);
            return KESPLINK_OK;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("kesplink, Kesp %d.%02d%s\n", VERSION_MAJOR, VERSION_MINOR, VERSION_SUFFIX);
            return KESPLINK_OK;
        }
        if (arg[1] != 'c' && arg[1] != 'C') return usage_error("unknown option '%s'", arg);
        if (!arg[2]) return usage_error("missing argument, usage: '%s<file>'", "-c");
        config_location = ConfigLocation{std::string(arg + 2), true};
    }
    std::vector<std::string> operands(argv + i, argv + argc);
    if (operands.empty()) return usage_error("%s", "no step given (take, hand or write)");
    const std::string step = operands.front();
    std::optional<WriteRequest> write;
    if (step == "take") {
        if (operands.size() != 1) return usage_error("take takes no operand, not '%s'", operands[1].c_str());
    } else if (step == "hand") {
        if (operands.size() != 2) return usage_error("%s", "hand takes one operand, the tosser's outbound folder");
    } else if (step == "write") {
        write = read_write_arguments(operands);
        if (!write) return KESPLINK_USAGE;
    } else {
        return usage_error("unknown step '%s' (take, hand or write)", step.c_str());
    }

    warn_if_root("kesplink");
    if (!allocate_message_buffer()) {
        show_error("Can't allocate message buffer !");
        return KESPLINK_USAGE;
    }
    load_config(locate_config());
    note_unmapped_drives();
    int code = write                ? kesplink_write(*write)
               : settings.jam_path ? (step == "take" ? kesplink_take_jam() : kesplink_hand_jam(operands[1]))
                                    : (step == "take" ? kesplink_take() : kesplink_hand(operands[1]));
    std::fflush(stdout);
    close_node_index();
    // A step that could not finish says so first; a finished one tells of the errors
    // of kesp.cfg it went on after, which would otherwise pass unseen.
    if (code == KESPLINK_OK && config_error_count() > 0) {
        std::fprintf(stderr, "kesplink: %s has %zu error%s (above); the step was done\n",
                     config_file_name().c_str(), config_error_count(), config_error_count() == 1 ? "" : "s");
        code = KESPLINK_CONFIG_ERRORS;
    }
    return code;
}

} // namespace kesp
