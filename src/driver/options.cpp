// The command line, the environment and the place of the configuration file.
//
// Options are examined from the first argument and stop at the first one that does not
// begin with "-". Every character after the "-" is an option letter, in either case, so
// letters may be combined (-afk). The letters c and r take the rest of their argument as
// their value (-cC:\FD\KESP.CFG); given without one they are reported and skipped.
// Among the same arguments, --help (or -h) and --version are answered on standard
// output before anything else happens; any other argument that begins with "--" is a
// Linux long option the program does not have, reported once by its whole text.
#include "driver/options.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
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
        if (argv[i][1] == '-') {
            show_error("Unknown flag '%s', ignored", argv[i]);
            continue;
        }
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

namespace {

std::vector<std::string> closing_notes;
std::string noted_drives;   // the letters whose note is kept

// The note of a drive without its variable, once per drive, with the path that led to it.
void note_drive(char drive, const std::string& dos_path) {
    if (noted_drives.find(drive) != std::string::npos) return;
    noted_drives += drive;
    const std::string variable = std::string("KESP_DRIVE_") + drive;
    add_closing_note("Drive " + std::string(1, drive) + ": stands for / (" + variable + " is not set), so " +
                     dos_path + " is " + host_path(dos_path) + "; if the node's files are in another folder, set " +
                     variable + " to it, as in " + variable + "=/srv/fido");
}

// The folder part of a DOS path: up to its last separator, or its drive.
std::string folder_of(const std::string& dos_path) {
    const std::size_t cut = dos_path.find_last_of("\\/");
    if (cut != std::string::npos) return cut == 0 || (cut == 2 && dos_path[1] == ':') ? dos_path.substr(0, cut + 1)
                                                                                         : dos_path.substr(0, cut);
    return dos_path.size() >= 2 && dos_path[1] == ':' ? dos_path.substr(0, 2) : std::string(".");
}

} // namespace

std::optional<std::string> locate_config() {
    if (config_location.text) {
        const std::string file = config_location.names_file
                                     ? *config_location.text
                                     : strip_backslash(*config_location.text) + "\\kesp.cfg";
        if (const char drive = unmapped_drive(file); drive && !file_exists(file)) note_drive(drive, file);
        return file;
    }
    std::optional<std::string> found = find_here_or_on_path("kesp.cfg");
    if (!found) {
        const std::string here = current_folder();
        const std::vector<std::string> path = path_directories();
        std::string searched = here.empty() ? "the current folder" : here + " (the current folder";
        if (!here.empty()) searched += path.empty() ? "; PATH is not set)" : ")";
        for (std::size_t i = 0; i < path.size(); ++i) searched += (i == 0 ? ", then PATH: " : ", ") + path[i];
        add_closing_note("kesp.cfg was looked for in " + searched +
                         "; name the file with -c<file>, or its folder with KESP");
    }
    return found;
}

void add_closing_note(const std::string& text) {
    if (std::find(closing_notes.begin(), closing_notes.end(), text) == closing_notes.end())
        closing_notes.push_back(text);
}

void show_closing_notes() {
    for (const std::string& note : closing_notes) std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stderr);
    closing_notes.clear();
}

void forget_closing_notes() {
    closing_notes.clear();
    noted_drives.clear();
}

void note_unmapped_drives() {
    struct Use {
        const std::optional<std::string>& path;
        bool (*serves)(const std::string&);
    };
    const Use uses[] = {{settings.netmail_path, folder_writable},
                        {settings.index_path, folder_writable},
                        {settings.bad_mail_path, folder_writable},
                        {settings.log_file, file_writable}};
    for (const Use& use : uses) {
        if (!use.path) continue;
        if (const char drive = unmapped_drive(*use.path); drive && !use.serves(*use.path)) note_drive(drive, *use.path);
    }
    for (const NodelistSpec& list : settings.nodelists) {
        const std::string folder = folder_of(list.name);
        if (const char drive = unmapped_drive(folder); drive && folder_error(folder) != 0) note_drive(drive, folder);
    }
}

void warn_if_root(const char* program) {
    const char* as_root = env_value("KESP_AS_ROOT");
    if (!running_as_root() || (as_root && *as_root)) return;
    std::fprintf(stderr,
                 "Warning: %s runs as root: the files it creates will be root's, and root writes even to "
                 "read-only (locked) messages; run it as the node's own user\n",
                 program);
    std::fflush(stderr);
}

} // namespace kesp
