// DOS-style paths to host paths, and small path and environment helpers.
#include "host/paths.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "host/files.hpp"

namespace kesp {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// "X:" at the start of a path: one letter and a colon.
bool has_drive(const std::string& dos_path) {
    return dos_path.size() >= 2 && dos_path[1] == ':' &&
           ((dos_path[0] >= 'A' && dos_path[0] <= 'Z') || (dos_path[0] >= 'a' && dos_path[0] <= 'z'));
}

// The variable that maps the drive of a path with one: KESP_DRIVE_ and the letter in upper case.
std::string drive_variable(const std::string& dos_path) {
    return "KESP_DRIVE_" + std::string(1, static_cast<char>(dos_path[0] & ~0x20));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// `name` without the dots at its end: DOS drops them, so "R48PNT." is the file R48PNT
// (the way to name a file without extension where a bare name would be a pattern).
std::string without_trailing_dots(const std::string& name) {
    const std::size_t last = name.find_last_not_of('.');
    return last == std::string::npos ? name : name.substr(0, last + 1);
}

// A folder key for the listings: the folder as the path walk spells it, without a
// trailing '/' (except for the root itself).
std::string folder_key(std::string dir) {
    if (dir.empty()) return ".";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The names of the folders that a lookup had to search, each listed once for the
// run; files the program creates are added as they come. A folder reached under two
// names (/bin and /usr/bin, when one is a link to the other, both on PATH) is listed
// once: listings are kept by the folder itself (its device and inode), which one stat
// tells, without reading every link on the way.
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator<(const FolderId& a, const FolderId& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
};
std::map<std::string, FolderId> folder_names;                  // as walked -> the folder
std::map<FolderId, std::vector<std::string>> listings;
// Names whose every spelling was looked up in a folder without a listing and found in
// none: like a listing, that answer lasts the run (/bin is /usr/bin, both on PATH).
std::map<FolderId, std::vector<std::string>> spelt_absent;

std::vector<std::string>& list_folder(const std::string& key, bool again) {
    auto known = folder_names.find(key);
    if (known == folder_names.end()) {
        struct stat st;
        // A folder that is not there has no names (and nothing to keep them under).
        if (::stat(key.c_str(), &st) != 0) {
            static std::vector<std::string> none;
            none.clear();
            return none;
        }
        known = folder_names.emplace(key, FolderId{st.st_dev, st.st_ino}).first;
    }
    auto [place, added] = listings.try_emplace(known->second);
    std::vector<std::string>& names = place->second;
    if (!added && !again) return names;
    names.clear();
    if (DIR* handle = ::opendir(key.c_str())) {
        while (const dirent* entry = ::readdir(handle)) names.emplace_back(entry->d_name);
        ::closedir(handle);
    }
    return names;
}

// The first name in byte order of the listing that equals `name` without regard to
// case, or "".
std::string first_match(const std::vector<std::string>& names, const std::string& name) {
    const std::string* best = nullptr;
    for (const std::string& candidate : names)
        if (same_ignoring_case(candidate, name) && (!best || candidate < *best)) best = &candidate;
    return best ? *best : std::string();
}

// The spelling of `given` as it is in `dir`: the exact name when it exists, else the
// first case-insensitive match in byte order (of the name without trailing dots),
// else `given` as it was written.
std::string match_component(const std::string& dir, const std::string& given, bool known_missing = false) {
    if (given == "." || given == "..") return given;
    std::string prefix = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    if (!known_missing && exists(prefix + given)) return given;
    const std::string name = without_trailing_dots(given);
    if (name != given && exists(prefix + name)) return name;

    const std::string key = folder_key(dir);
    std::string best = first_match(list_folder(key, false), name);
    // A name that has gone since the folder was listed (renamed to another case, say)
    // shows that the listing is out of date: the folder is listed once more.
    if (!best.empty() && !exists(prefix + best)) best = first_match(list_folder(key, true), name);
    return best.empty() ? given : best;
}

} // namespace

std::string host_path(const std::string& dos_path) {
    std::string result;  // "" = the current directory
    std::size_t pos = 0;
    if (has_drive(dos_path)) {
        const char* root = std::getenv(drive_variable(dos_path).c_str());
        result = (root && *root) ? root : "/";
        pos = 2;
    } else if (!dos_path.empty() && is_separator(dos_path[0])) {
        result = "/";
    }
    std::vector<std::string> components;
    while (pos < dos_path.size()) {
        while (pos < dos_path.size() && is_separator(dos_path[pos])) ++pos;
        std::size_t end = pos;
        while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
        if (end == pos) break;
        components.push_back(dos_path.substr(pos, end - pos));
        pos = end;
    }
    const auto join = [](std::string& path, const std::string& component) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += component;
    };
    // Most paths are spelt as they are on disk: one lstat of the whole path settles
    // those, with no look at the folders on the way.
    std::string exact = result;
    for (const std::string& component : components) join(exact, component);
    if (!components.empty() && exists(exact)) return exact;
    // Next most often only the last component is missing or spelt otherwise (a file to
    // be created, a name looked for along PATH): when the folder holding it is spelt as
    // on disk, every component before it is too.
    if (components.size() >= 2) {
        std::string folder = result;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) join(folder, components[i]);
        if (exists(folder)) {
            join(folder, match_component(folder, components.back(), true));
            return folder;
        }
    }

    for (const std::string& component : components) join(result, match_component(result, component));
    return result.empty() && !dos_path.empty() ? "." : result;
}

void note_new_file(const std::string& host_file) {
    // A name found in no spelling may be one of the program's own now.
    spelt_absent.clear();
    const std::size_t cut = host_file.rfind('/');
    const std::string key = cut == std::string::npos ? "." : folder_key(host_file.substr(0, cut == 0 ? 1 : cut));
    auto alias = folder_names.find(key);
    if (alias == folder_names.end()) return;
    auto place = listings.find(alias->second);
    if (place == listings.end()) return;
    std::vector<std::string>& names = place->second;
    const std::string name = cut == std::string::npos ? host_file : host_file.substr(cut + 1);
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

std::string base_name(const std::string& path) {
    std::size_t cut = path.find_last_of("\\/");
    // A colon parts only the drive from the rest ("C:KESP.CFG"); elsewhere it is part of
    // a Linux name ("7a:b.msg").
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string strip_backslash(const std::string& folder) {
    if (!folder.empty() && is_separator(folder.back())) return folder.substr(0, folder.size() - 1);
    return folder;
}

std::string upper_case(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string> path_directories() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    if (!path) return dirs;
    std::string text = path;
    char separator = text.find(';') != std::string::npos ? ';' : ':';
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) dirs.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return dirs;
}

namespace {

// Spellings of a name that are looked up one by one rather than the folder listed: at
// most this many, and only in a folder whose size (in bytes, as the file system tells
// it) is at least this many times their number. A lookup costs about as much as
// listing a few hundred bytes of folder: so /usr/bin, with over a thousand names, is
// asked for the 32 spellings of fd.sys, and a folder of one block is listed.
constexpr std::size_t MAX_SPELLINGS = 256;
constexpr long long FOLDER_BYTES_PER_SPELLING = 256;

// Whether one of the `spellings` spellings of `bare` (its ASCII letters in either
// case) other than `skip` names something after `prefix`.
bool some_spelling_exists(const std::string& prefix, const std::string& bare, std::size_t spellings,
                          const std::string& skip) {
    std::string spelt = bare;
    for (std::size_t pick = 0; pick < spellings; ++pick) {
        std::size_t letter = 0;
        for (char& c : spelt) {
            const char lower = ascii_lower(c);
            if (lower < 'a' || lower > 'z') continue;
            c = (pick >> letter++) & 1 ? static_cast<char>(lower - 'a' + 'A') : lower;
        }
        if (spelt != skip && exists(prefix + spelt)) return true;
    }
    return false;
}

// Whether something named `name` (a single component) is in the folder `folder` (a
// host path), as file_exists of that folder's DOS path joined with the name would
// answer: the name itself, or without its trailing dots, or spelt in any case.
bool in_folder(const std::string& folder, const std::string& name) {
    const std::string prefix = folder.empty() ? "" : folder.back() == '/' ? folder : folder + "/";
    if (exists(prefix + name)) return true;
    const std::string bare = without_trailing_dots(name);
    if (bare != name && exists(prefix + bare)) return true;
    std::size_t letters = 0;
    for (char c : bare) letters += ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
    const std::size_t spellings = letters < 9 ? std::size_t{1} << letters : MAX_SPELLINGS + 1;
    const std::string key = folder_key(folder);
    // A folder listed already answers from its listing, as host_path would.
    if (folder_names.count(key) == 0) {
        struct stat st;
        if (::stat(key.c_str(), &st) != 0) return false;   // no folder: nothing in it
        const FolderId id{st.st_dev, st.st_ino};
        if (spellings <= MAX_SPELLINGS && S_ISDIR(st.st_mode) &&
            static_cast<long long>(st.st_size) >= static_cast<long long>(spellings) * FOLDER_BYTES_PER_SPELLING) {
            std::vector<std::string>& absent = spelt_absent[id];
            if (std::find(absent.begin(), absent.end(), bare) != absent.end()) return false;
            if (some_spelling_exists(prefix, bare, spellings, name)) return true;
            absent.push_back(bare);
            return false;
        }
        folder_names.emplace(key, id);
    }
    const std::string match = match_component(folder, name, true);
    return match != name && exists(prefix + match);
}

bool has_separator(const std::string& name) {
    return std::any_of(name.begin(), name.end(), is_separator);
}

} // namespace

std::optional<std::string> find_here_or_on_path(const std::string& name) {
    if (file_exists(name)) {
        const std::string here = current_folder();
        return here.empty() ? name : strip_backslash(here) + "\\" + name;
    }
    for (const std::string& dir : path_directories()) {
        const std::string candidate = strip_backslash(dir) + "\\" + name;
        if (name.empty() || has_separator(name) ? file_exists(candidate) : in_folder(host_path(dir), name))
            return candidate;
    }
    return std::nullopt;
}

const char* env_value(const char* name) { return std::getenv(name); }

char unmapped_drive(const std::string& dos_path) {
    if (!has_drive(dos_path)) return 0;
    const char* root = std::getenv(drive_variable(dos_path).c_str());
    return root && *root ? 0 : static_cast<char>(dos_path[0] & ~0x20);
}

std::string current_folder() {
    std::error_code error;
    const std::string here = std::filesystem::current_path(error).string();
    return error ? std::string() : here;
}

bool folder_writable(const std::string& dos_path) {
    const std::string path = host_path(dos_path);
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool file_writable(const std::string& dos_path) {
    const std::string path = host_path(dos_path);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return !S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
    const std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void reset_paths_state() {
    folder_names.clear();
    listings.clear();
    spelt_absent.clear();
}

} // namespace kesp
