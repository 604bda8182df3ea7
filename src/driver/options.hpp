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
// current directory and then PATH. nullopt when none is found; a closing note then
// names the folders searched. A file named on a drive without its KESP_DRIVE_
// variable that is not there gets the drive's note.
std::optional<std::string> locate_config();

// Reads KESP (into config_location) and RA (into settings.ra_path); empty values
// count as not set.
void read_environment();

// Reads the options (argv[1..]) into the settings and config_location.
void read_options(int argc, char** argv);

// Closing notes: lines for the user that the end of the run writes to standard error,
// after the screen is given back (so that they stay on a terminal, after the error
// boxes' lines without one): where kesp.cfg was looked for, what a drive without its
// variable stands for. Each text is kept once.
void add_closing_note(const std::string& text);
void show_closing_notes();
// No notes, as at the start of the run (part of reset_driver_state).
void forget_closing_notes();

// After the configuration is read: a closing note for each drive whose KESP_DRIVE_
// variable is not set (so that it stands for "/") and that one of the configuration's
// paths uses where that path cannot serve the run: a netmail, index or bad-mail folder
// that is not there or may not be written, a log file that may not be written or
// created, a list folder that is not there.
void note_unmapped_drives();

// A one-line warning on standard error when the program (kesp, or `program` named so)
// runs as root, unless KESP_AS_ROOT is set (a system whose node is root's on purpose);
// the run goes on.
void warn_if_root(const char* program = "kesp");

// --help, -h and --version among the option arguments (those read_options examines):
// prints the usage or the version line on standard output and gives exit code 0;
// -1 when there is none of them and the run goes on.
int answer_help_or_version(int argc, char** argv);

} // namespace kesp
