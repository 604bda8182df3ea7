// The command line, the environment and the place of the configuration file (for the
// driver, kespq and kesplink, which read them as kesp does).
#pragma once

#include <optional>
#include <string>

namespace kesp {

// Where kesp.cfg is: the -c value, else the KESP folder.
struct ConfigLocation {
    std::optional<std::string> text;
    bool names_file = false;   // true for -c<file>, false for a KESP folder
};
extern ConfigLocation config_location;

// Settles the configuration file: -c as written, else kesp.cfg in KESP, else the
// current directory and then PATH. nullopt when none is found.
std::optional<std::string> locate_config();

// Reads KESP (into config_location) and RA (into settings.ra_path); empty values
// count as not set.
void read_environment();

// Reads the options (argv[1..]) into the settings and config_location.
void read_options(int argc, char** argv);

// --help, -h and --version among the option arguments (those read_options examines):
// prints the usage or the version line on standard output and gives exit code 0;
// -1 when there is none of them and the run goes on.
int answer_help_or_version(int argc, char** argv);

} // namespace kesp
