// The command line, the environment and the place of the configuration file.
//
// Options are examined from the first argument and stop at the first one that does not
// begin with "-". Every character after the "-" is an option letter, in either case, so
// letters may be combined (-afk). The letters c and r take the rest of their argument as
// their value (-cC:\FD\KESP.CFG); given without one they are reported and skipped.
#include <cctype>

#include "config/settings.hpp"
#include "driver/kesp.hpp"
#include "driver/output.hpp"
#include "driver/version.hpp"
#include "host/paths.hpp"

namespace kesp {

const char* processor_tag = "(8086)";
const char* build_date = __DATE__;
const char* build_time = __TIME__;

ConfigLocation config_location;

namespace {

// The counters only tell zero from non-zero: they stop at their top instead of
// wrapping round to zero.
template <typename Counter>
void raise_counter(Counter& counter) {
    if (counter < static_cast<Counter>(~Counter{0})) ++counter;
}

} // namespace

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
