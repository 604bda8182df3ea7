// The program driver: options, the configuration location, the message buffer, the
// run sequence and the exit clean-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kesp {

// Size of the message buffer: the text buffer of the message under processing; its
// first 30720 bytes also serve as the read buffer of the nodelist files.
constexpr std::size_t MESSAGE_BUFFER_SIZE = 49152;
constexpr std::size_t LIST_READ_BUFFER_SIZE = 30720;

// Allocated once at start (one byte more for the terminating NUL of a text).
extern std::vector<std::uint8_t> message_buffer;
// Allocates it; false when the memory is not there.
bool allocate_message_buffer();
// Releases the message buffer (before an out-of-memory box is drawn).
void release_message_buffer();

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

} // namespace kesp
