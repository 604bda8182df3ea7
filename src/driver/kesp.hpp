// The program driver: options, the configuration location, the run sequence and the
// exit clean-up. Only the driver and kespq include this header; what the lower layers
// need from the driver has headers of its own: driver/output.hpp (boxes, log, the end of
// a failed run), driver/buffer.hpp (the message buffer), driver/via.hpp (the Via lines)
// and driver/version.hpp (the version texts).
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

// The whole run, steps in order; returns the exit code of a complete run.
int run_kesp(int argc, char** argv);

// Runs once at every end of the run: closes the node index and the windows, restores
// the screen and the cursor.
void exit_cleanup();

// The driver's module state as at start: no Via lines, the log closed, the failure
// exit code 1, no configuration location, the message buffer released.
void reset_driver_state();

} // namespace kesp
