// DOS-style paths on a Linux host.
//
// Both '\' and '/' separate components. "X:" maps to the directory named by the
// environment variable KESP_DRIVE_X (upper-case letter), else to "/". A path with
// neither drive nor leading separator is relative to the current directory. Each
// component is matched case-insensitively against what exists (an exact-case match
// wins, else the first case-insensitive match in byte order); as on DOS, dots at the
// end of a component do not count ("R48PNT." is the file R48PNT) unless a name spelt
// exactly so exists; a component that does not exist keeps the spelling it was given.
//
// A path spelt exactly as on disk costs one lstat. A folder searched for a name spelt
// otherwise is listed once for the run and its listing kept; the files the program
// creates are added to the listings (note_new_file), and a listing found out of date
// (a name in it has gone) is made anew.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kesp {

std::string host_path(const std::string& dos_path);

// Adds a file just created (a host path as host_path gives it) to the listing of its
// folder, when that folder has been listed.
void note_new_file(const std::string& host_file);

// The part after the last '\' or '/', or after the drive's ':' ("C:KESP.CFG"); the whole
// path when there is none. A ':' elsewhere belongs to the name.
std::string base_name(const std::string& path);

// Removes one trailing backslash (or slash), if there is one.
std::string strip_backslash(const std::string& folder);

// ASCII upper case; other bytes unchanged.
std::string upper_case(const std::string& text);

// The directories of PATH: split at ';' when it holds one, else at ':'.
std::vector<std::string> path_directories();

// The file `name` in the current directory (then given with that directory's full
// path) or else in the first directory of PATH that holds it, joined with "\\";
// nullopt when none holds it.
std::optional<std::string> find_here_or_on_path(const std::string& name);

// Environment variable, or nullptr when not set.
const char* env_value(const char* name);

// The drive letter, in upper case, that begins `dos_path` when no KESP_DRIVE_ variable
// maps it (the drive then stands for "/"); 0 when the path names no drive or its
// variable is set.
char unmapped_drive(const std::string& dos_path);

// The folder the program runs in, as a host path ("" when it cannot be told).
std::string current_folder();

// Whether this process may create files in the folder `dos_path`: it is there, it is a
// folder, and its permissions let this account write in it.
bool folder_writable(const std::string& dos_path);
// Whether this process may write the file `dos_path`: it is there and may be written,
// or it is not there and its folder lets this account create it.
bool file_writable(const std::string& dos_path);

// No folder listed yet, as at the start of the run (part of reset_host_state).
void reset_paths_state();

} // namespace kesp
