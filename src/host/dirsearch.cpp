// Directory search with DOS wildcards, attributes and packed DOS dates.
#include "host/dirsearch.hpp"

#include "host/paths.hpp"
#include "time/ctime.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>

namespace kesp {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' matches any run, '?' any one character, within one part (name or extension).
bool part_match(const char* pattern, const char* pattern_end, const char* name, const char* name_end) {
    while (pattern < pattern_end) {
        if (*pattern == '*') {
            for (const char* from = name; from <= name_end; ++from)
                if (part_match(pattern + 1, pattern_end, from, name_end)) return true;
            return false;
        }
        if (name == name_end) return false;
        if (*pattern != '?' && ascii_lower(*pattern) != ascii_lower(*name)) return false;
        ++pattern;
        ++name;
    }
    return name == name_end;
}

// Splits at the last '.' into [begin, dot) and (dot, end]; no '.' = empty extension.
void split_name(const std::string& text, const char*& base_end, const char*& ext_begin) {
    const char* begin = text.c_str();
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        base_end = begin + text.size();
        ext_begin = base_end;
    } else {
        base_end = begin + dot;
        ext_begin = begin + dot + 1;
    }
}

void pack_dos_time(std::int64_t mtime, DirEntry& entry) {
    const TimeFields& f = local_fields(mtime);
    int year = f.tm_year + 1900 - 1980;
    if (year < 0) {  // before DOS dates begin: the first DOS date
        entry.dos_date = (1 << 5) | 1;
        entry.dos_time = 0;
        return;
    }
    if (year > 127) year = 127;
    entry.dos_date = static_cast<std::uint16_t>((year << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday);
    entry.dos_time = static_cast<std::uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2));
}

} // namespace

bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
    const char *pattern_base_end, *pattern_ext;
    const char *name_base_end, *name_ext;
    split_name(pattern, pattern_base_end, pattern_ext);
    split_name(name, name_base_end, name_ext);
    return part_match(pattern.c_str(), pattern_base_end, name.c_str(), name_base_end) &&
           part_match(pattern_ext, pattern.c_str() + pattern.size(), name_ext, name.c_str() + name.size());
}

namespace {

// The entry of `name` from what stat found.
void fill_entry(const struct stat& st, const std::string& name, DirEntry& entry) {
    entry.name = name;
    entry.attrib = 0;
    if (!(st.st_mode & S_IWUSR)) entry.attrib |= ATTR_READ_ONLY;
    if (!name.empty() && name[0] == '.') entry.attrib |= ATTR_HIDDEN;
    if (S_ISDIR(st.st_mode)) entry.attrib |= ATTR_DIRECTORY;
    if (S_ISREG(st.st_mode)) entry.attrib |= ATTR_ARCHIVE;
    pack_dos_time(static_cast<std::int64_t>(st.st_mtime), entry);
}

void sort_entries(std::vector<DirEntry>& found) {
    std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
}

} // namespace

bool stat_entry(const std::string& host_file, const std::string& name, DirEntry& entry) {
    struct stat st;
    if (::stat(host_file.c_str(), &st) != 0) return false;
    fill_entry(st, name, entry);
    return true;
}

bool stat_entry_in(const HostFolder& folder, const std::string& name, DirEntry& entry) {
    struct stat st;
    if (::fstatat(folder.fd, name.c_str(), &st, 0) != 0) return false;
    fill_entry(st, name, entry);
    return true;
}

std::vector<DirEntry> list_folder(const HostFolder& folder) {
    std::vector<DirEntry> found;
    // The listing reads through a descriptor of its own, so the folder's stays at rest.
    const int fd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    DIR* handle = ::fdopendir(fd);
    if (!handle) {
        ::close(fd);
        return found;
    }
    while (const dirent* item = ::readdir(handle)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        if (stat_entry_in(folder, name, entry)) found.push_back(std::move(entry));
    }
    ::closedir(handle);
    sort_entries(found);
    return found;
}

bool normal_file(const DirEntry& entry) { return (entry.attrib & ATTR_ARCHIVE) && !(entry.attrib & ATTR_HIDDEN); }

std::vector<DirEntry> find_entries(const std::string& dos_pattern) {
    std::vector<DirEntry> found;
    std::size_t cut = dos_pattern.find_last_of("\\/:");
    std::string folder = cut == std::string::npos ? std::string() : dos_pattern.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? dos_pattern : dos_pattern.substr(cut + 1);
    std::string dir = folder.empty() ? "." : host_path(folder);
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return found;
    std::string prefix = dir.back() == '/' ? dir : dir + "/";
    while (const dirent* item = ::readdir(handle)) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || !dos_wildcard_match(pattern, name)) continue;
        DirEntry entry;
        if (stat_entry(prefix + name, name, entry)) found.push_back(std::move(entry));
    }
    ::closedir(handle);
    sort_entries(found);
    return found;
}

std::vector<DirEntry> find_files(const std::string& dos_pattern) {
    std::vector<DirEntry> files;
    for (DirEntry& entry : find_entries(dos_pattern)) {
        if (normal_file(entry)) files.push_back(std::move(entry));
    }
    return files;
}

std::int64_t entry_time(const DirEntry& entry) {
    return dtoxtime(entry.dos_date >> 9, (entry.dos_date >> 5) & 0x0F, entry.dos_date & 0x1F, entry.dos_time >> 11,
                    (entry.dos_time >> 5) & 0x3F, (entry.dos_time & 0x1F) * 2);
}

} // namespace kesp
