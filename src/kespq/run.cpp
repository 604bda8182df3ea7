// kespq's command line and the order of its work: environment and options as kesp
// reads them, the configuration, then one of the three modes.
//
// Options come first, each in an argument of its own: -c<file> and -r<dir> (value
// written directly after the letter, as for kesp), -f (decide as "kesp -f" would),
// -m (the operands are message files), --packet (the operands are packet files, read
// without the configuration; --show-password with it), --check and --config (no
// operands). "--" ends the options.
// The remaining arguments are the operands.
#include "kespq/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree/btree.hpp"
#include "config/load_config.hpp"
#include "config/settings.hpp"
#include "driver/options.hpp"
#include "kespq/address_report.hpp"
#include "kespq/check.hpp"
#include "kespq/dump.hpp"
#include "kespq/kespq.hpp"
#include "kespq/packet.hpp"
#include "kespq/showcfg.hpp"
#include "kespq/text.hpp"
#include "msg/address_text.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"
#include "output/version.hpp"

namespace kesp {
namespace {

const char* const USAGE =
    "usage: kespq [-c<file>] [-r<dir>] [-f] ADDRESS...\n"
    "       kespq [-c<file>] [-r<dir>] [-f] -m FILE.msg|NUMBER...\n"
    "       kespq [-c<file>] [-r<dir>] --check\n"
    "       kespq [-c<file>] [-r<dir>] --config\n"
    "       kespq --packet [--show-password] FILE.pkt...\n";

const char* const HELP =
    "\n"
    "The sysop's questions, answered from kesp's configuration and compiled nodelist;\n"
    "nothing is changed.\n"
    "\n"
    "  ADDRESS...     what the nodelist says about each address, and the own aka\n"
    "  -m FILE.msg... each stored message in readable form, and what kesp would do\n"
    "                 (with jampath, a NUMBER is that message of the JAM area)\n"
    "  --check        whether the compiled nodelist is sound\n"
    "  --config       what kesp makes of kesp.cfg and fd.sys, and what looks wrong\n"
    "  --packet FILE.pkt...  each mail packet's header and messages, and its damage;\n"
    "                 the password only as set or not, --show-password shows it\n"
    "  -c<file>       the configuration file (else as kesp finds it: KESP, PATH)\n"
    "  -r<dir>        the RemoteAccess folder (default: RA)\n"
    "  -f             decide as kesp -f would\n"
    "  -h, --help     this text;  --version  the version line\n"
    "\n"
    "Exit code 0 when all is well, 1 when an address is not listed, a message or\n"
    "packet could not be read, a packet is damaged, the index is damaged or the\n"
    "configuration report has warnings,\n"
    "2 on a usage or configuration error.\n"
    "See kespq(1).\n";

std::optional<KespqRequest> usage_error(const char* format, const char* what) {
    std::fprintf(stderr, "kespq: ");
    std::fprintf(stderr, format, what);
    std::fprintf(stderr, "\n%s", USAGE);
    return std::nullopt;
}

} // namespace

std::optional<KespqRequest> read_kespq_arguments(int argc, char** argv) {
    KespqRequest request;
    bool dump = false, check = false, show_config = false, packet = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            request.help = true;
            return request;
        }
        if (std::strcmp(arg, "--version") == 0) {
            request.version = true;
            return request;
        }
        if (std::strcmp(arg, "--check") == 0) check = true;
        else if (std::strcmp(arg, "--config") == 0) show_config = true;
        else if (std::strcmp(arg, "--packet") == 0) packet = true;
        else if (std::strcmp(arg, "--show-password") == 0) request.show_password = true;
        else if (std::strcmp(arg, "-m") == 0 || std::strcmp(arg, "-M") == 0) dump = true;
        else if (std::strcmp(arg, "-f") == 0 || std::strcmp(arg, "-F") == 0) settings.reprocess = 1;
        else if (arg[1] == 'c' || arg[1] == 'C') {
            if (!arg[2]) return usage_error("missing argument, usage: '%s<file>'", "-c");
            config_location = ConfigLocation{std::string(arg + 2), true};
        } else if (arg[1] == 'r' || arg[1] == 'R') {
            if (!arg[2]) return usage_error("missing argument, usage: '%s<dir>'", "-r");
            settings.ra_path = std::string(arg + 2);
        } else {
            return usage_error("unknown option '%s'", arg);
        }
    }
    for (; i < argc; ++i) request.operands.emplace_back(argv[i]);

    if (dump && check) return usage_error("%s", "-m and --check do not go together");
    if (request.show_password && !packet) return usage_error("%s", "--show-password goes with --packet only");
    if (packet) {
        if (dump || check || show_config)
            return usage_error("%s", "--packet goes with none of -m, --check and --config");
        if (request.operands.empty()) return usage_error("%s", "no packet file given");
        request.mode = KESPQ_PACKET;
        return request;
    }
    if (show_config) {
        if (dump || check) return usage_error("%s", "--config goes with neither -m nor --check");
        if (!request.operands.empty())
            return usage_error("--config takes no operands, not '%s'", request.operands.front().c_str());
        request.mode = KESPQ_CONFIG;
        return request;
    }
    if (check) {
        if (!request.operands.empty()) return usage_error("--check takes no operands, not '%s'",
                                                          request.operands.front().c_str());
        request.mode = KESPQ_CHECK;
        return request;
    }
    if (request.operands.empty())
        return usage_error("%s", dump ? "no message file given" : "no address given");
    request.mode = dump ? KESPQ_DUMP : KESPQ_LOOKUP;
    if (!dump)
        for (const std::string& text : request.operands)
            if (!parse_address(text))
                return usage_error("not an address (z:n/f or z:n/f.p, either with @domain): '%s'", text.c_str());
    return request;
}

int run_kespq(int argc, char** argv) {
    // Every fatal error of the library (configuration, list files, index) ends the
    // run as a configuration error. The screen kit is never started, so error boxes
    // and notices become lines on standard error and nothing waits; the log is never
    // opened, so nothing is logged.
    set_failure_exit_code(KESPQ_USAGE);
    node_index_inspect_only = true;
    // kesp's closing notes (where kesp.cfg was looked for, what a drive without its
    // KESP_DRIVE_ variable stands for) close kespq too, however it ends.
    std::atexit(show_closing_notes);
    read_environment();
    std::optional<KespqRequest> request = read_kespq_arguments(argc, argv);
    if (!request) return KESPQ_USAGE;
    if (request->help) {
        std::printf("%s%s", USAGE, HELP);
        return KESPQ_OK;
    }
    if (request->version) {
        std::printf("kespq, Kesp %d.%02d%s\n", VERSION_MAJOR, VERSION_MINOR, VERSION_SUFFIX);
        return KESPQ_OK;
    }
    // A packet is read as it is, without the node's configuration.
    if (request->mode == KESPQ_PACKET) return kespq_packets(request->operands, request->show_password);
    if (!allocate_message_buffer()) {
        show_error("Can't allocate message buffer !");
        return KESPQ_USAGE;
    }
    if (request->mode == KESPQ_CONFIG) return kespq_config();
    load_config(locate_config());
    note_unmapped_drives();

    int code = KESPQ_OK;
    switch (request->mode) {
    case KESPQ_LOOKUP: code = kespq_lookup(request->operands); break;
    case KESPQ_DUMP: code = kespq_dump(request->operands); break;
    case KESPQ_CHECK: code = kespq_check(); break;
    case KESPQ_CONFIG:
    case KESPQ_PACKET: break;
    }
    std::fflush(stdout);
    if (node_index_open && index_damaged(node_index_slot))
        std::fprintf(stderr, "kespq: the compiled nodelist is damaged, so these answers may be wrong: "
                             "see kespq --check\n");
    close_node_index();
    return code;
}

} // namespace kesp
