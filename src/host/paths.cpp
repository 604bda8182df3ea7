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
// once, under the name it has with every link resolved.
std::map<std::string, std::string> folder_names;                  // as walked -> resolved
std::map<std::string, std::vector<std::string>> listings;         // by resolved name

const std::string& resolved_folder(const std::string& key) {
    auto [place, added] = folder_names.try_emplace(key, key);
    if (added) {
        if (char* resolved = ::realpath(key.c_str(), nullptr)) {
            place->second = resolved;
            std::free(resolved);
        }
    }
    return place->second;
}

std::vector<std::string>& list_folder(const std::string& key, bool again) {
    auto [place, added] = listings.try_emplace(resolved_folder(key));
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
std::string match_component(const std::string& dir, const std::string& given) {
    if (given == "." || given == "..") return given;
    std::string prefix = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + "/");
    if (exists(prefix + given)) return given;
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

    for (const std::string& component : components) join(result, match_component(result, component));
    return result.empty() && !dos_path.empty() ? "." : result;
}

void note_new_file(const std::string& host_file) {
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

std::optional<std::string> find_here_or_on_path(const std::string& name) {
    if (file_exists(name)) {
        const std::string here = current_folder();
        return here.empty() ? name : strip_backslash(here) + "\\" + name;
    }
    for (const std::string& dir : path_directories()) {
        const std::string candidate = strip_backslash(dir) + "\\" + name;
        if (file_exists(candidate)) return candidate;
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
}

} // namespace kesp
