// The command line, the environment and the place of the configuration file.
//
// Options are examined from the first argument and stop at the first one that does not
// begin with "-". Every character after the "-" is an option letter, in either case, so
// letters may be combined (-afk). The letters c and r take the rest of their argument as
// their value (-cC:\FD\KESP.CFG); given without one they are reported and skipped.
// Among the same arguments, --help (or -h) and --version are answered on standard
// output before anything else happens.
#include "driver/options.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/settings.hpp"
#include "host/paths.hpp"
#include "output/output.hpp"
#include "output/version.hpp"

namespace kesp {

ConfigLocation config_location;

namespace {

// The counters only tell zero from non-zero: they stop at their top instead of
// wrapping round to zero.
template <typename Counter>
void raise_counter(Counter& counter) {
    if (counter < static_cast<Counter>(~Counter{0})) ++counter;
}

const char* const USAGE =
    "usage: kesp [-a] [-c<file>] [-f] [-k] [-r<dir>]\n"
    "       kesp --help | --version\n"
    "\n"
    "One pass of the netmail tracker over the netmail folder of the node: each new\n"
    "message is checked against the compiled nodelist, repaired, and returned, warned\n"
    "about or passed on; the nodelist is compiled first when a list has changed.\n"
    "\n"
    "  -a         ARCmail messages that needed no action are not logged\n"
    "  -c<file>   the configuration file; without it kesp.cfg in the folder KESP names,\n"
    "             else in the current folder or a folder of PATH\n"
    "  -f         reprocess mode: every message of the folder, not only the new ones\n"
    "  -k         returned and warning messages get the Kill/Sent attribute\n"
    "  -r<dir>    the RemoteAccess folder (default: RA), for the check of user names\n"
    "  -h, --help this text;  --version  the version line\n"
    "\n"
    "Letters may share one '-' (-afk), in either case; a value follows its letter\n"
    "directly (-cC:\\FD\\KESP.CFG). Paths may be DOS paths: drive X: is the folder in\n"
    "KESP_DRIVE_X. Exit code 0 after a complete run, 1 after an error. See kesp(1).\n";

} // namespace

int answer_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-H") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("Kesp - Message Tracker %d.%02d%s %s, compiled %s %s\n", VERSION_MAJOR,
                        VERSION_MINOR, VERSION_SUFFIX, processor_tag, build_date, build_time);
            return 0;
        }
    }
    return -1;
}

void read_environment() {
    const char* kesp_dir = env_value("KESP");
    if (kesp_dir && *kesp_dir) config_location = ConfigLocation{std::string(kesp_dir), false};
    const char* ra = env_value("RA");
    if (ra && *ra) settings.ra_path = std::string(ra);
}

void read_options(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        for (const char* letter = argv[i] + 1; *letter; ++letter) {
            int option = std::tolower(static_cast<unsigned char>(*letter));
            if (option == 'c' || option == 'r') {
                const char* value = letter + 1;
                if (!*value) show_error("Missing argument, usage: '-%c<file>'", option);
                else if (option == 'c') config_location = ConfigLocation{std::string(value), true};
                else settings.ra_path = std::string(value);
                break;
            }
            if (option == 'a') raise_counter(settings.noarclog);
            else if (option == 'f') raise_counter(settings.reprocess);
            else if (option == 'k') raise_counter(settings.kill);
            else show_error("Unknown flag '%c', ignored", *letter);
        }
    }
}

std::optional<std::string> locate_config() {
    if (config_location.text) {
        if (config_location.names_file) return *config_location.text;
        return strip_backslash(*config_location.text) + "\\kesp.cfg";
    }
    return find_here_or_on_path("kesp.cfg");
}

} // namespace kesp
