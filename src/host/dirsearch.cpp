// Directory search with DOS wildcards, attributes and packed DOS dates.
#include "host/dirsearch.hpp"

#include "host/paths.hpp"
#include "time/ctime.hpp"
#include "time/dtoxtime.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>

namespace kesp {

namespace {

// Turns host directory entries into DOS-style search results. A pattern is cut into a folder and a
// last component; each name readdir gives is matched, examined with lstat or stat, and sorted in
// natural order. The searches by path and those relative to an open folder meet in fill_entry, so
// both derive attributes and packed times alike. A folder that cannot be opened gives an empty
// list, just as one without matches does.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' matches any run, '?' any one character, within one part (name or extension).
bool part_match(const char* pattern, const char* pattern_end, const char* name, const char* name_end) {
    while (pattern < pattern_end) {
        if (*pattern == '*') {
            // The star is tried against every length, the empty one included (from == name_end),
            // so "a*" matches "a" as well as "abc".
            for (const char* from = name; from <= name_end; ++from)
                if (part_match(pattern + 1, pattern_end, from, name_end)) return true;
            return false;
        }
        if (name == name_end) return false;
        // Only A to Z are folded; other bytes must be equal, and '?' takes one byte, not one
        // multibyte character.
        if (*pattern != '?' && ascii_lower(*pattern) != ascii_lower(*name)) return false;
        ++pattern;
        ++name;
    }
    return name == name_end;
}

// Splits at the last '.' into [begin, dot) and (dot, end]; no '.' = empty extension.
void split_name(const std::string& text, const char*& base_end, const char*& ext_begin) {
    const char* begin = text.c_str();
    // "a.b.c" gives "a.b" and "c", and ".profile" an empty name with extension "profile". The
    // pointers reach into `text`, which must outlive them.
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) {
        base_end = begin + text.size();
        ext_begin = base_end;
    } else {
        base_end = begin + dot;
        ext_begin = begin + dot + 1;
    }
}

// 2024-03-15 13:45:30 gives the date (44 << 9) | (3 << 5) | 15 = 0x586F and the time (13 << 11) |
// (45 << 5) | 15 = 0x6DAF. An odd second is rounded down.
void pack_dos_time(std::int64_t mtime, DirEntry& entry) {
    const TimeFields& f = local_fields(mtime);
    int year = f.tm_year + 1900 - 1980;
    if (year < 0) {  // before DOS dates begin: the first DOS date
        entry.dos_date = (1 << 5) | 1;
        entry.dos_time = 0;
        return;
    }
    // The year has seven bits, so 2107 is the last; month, day and time are kept as they are.
    if (year > 127) year = 127;
    entry.dos_date = static_cast<std::uint16_t>((year << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday);
    entry.dos_time = static_cast<std::uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2));
}

} // namespace

// The sort needs a strict order: equal names must give false both ways, which the closing byte
// comparison ensures.
bool natural_less(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Two runs of digits: the one of fewer significant digits is the smaller
            // number; of equal length, the first differing digit decides.
            std::size_t a_end = i, b_end = j;
            while (a_end < a.size() && digit(a[a_end])) ++a_end;
            while (b_end < b.size() && digit(b[b_end])) ++b_end;
            // Leading zeros are skipped but the last digit stays, so "000" counts as "0" and has
            // length 1.
            std::size_t a_first = i, b_first = j;
            while (a_first + 1 < a_end && a[a_first] == '0') ++a_first;
            while (b_first + 1 < b_end && b[b_first] == '0') ++b_first;
            const std::size_t a_length = a_end - a_first, b_length = b_end - b_first;
            // Lengths and digits are compared instead of converted numbers, so a run of any length
            // cannot overflow: "9" comes before "10" by length, "19" before "20" by the first
            // digit.
            if (a_length != b_length) return a_length < b_length;
            for (; a_first < a_end; ++a_first, ++b_first)
                if (a[a_first] != b[b_first]) return a[a_first] < b[b_first];
            // Equal numbers decide nothing yet: "a01c" and "a1b" go on to 'c' against 'b', and the
            // zero does not count.
            i = a_end;
            j = b_end;
            continue;
        }
        // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i == a.size();  // the shorter one comes first
    // Equal but for leading zeros ("01" and "1"): byte order settles it.
    return a < b;
}

bool dos_wildcard_match(const std::string& pattern, const std::string& name) {
    const char *pattern_base_end, *pattern_ext;
    const char *name_base_end, *name_ext;
    split_name(pattern, pattern_base_end, pattern_ext);
    split_name(name, name_base_end, name_ext);
    // Both parts must match: "*.*" also takes "README", whose extension is empty, while "*" alone
    // does not take "a.txt".
    return part_match(pattern.c_str(), pattern_base_end, name.c_str(), name_base_end) &&
           part_match(pattern_ext, pattern.c_str() + pattern.size(), name_ext, name.c_str() + name.size());
}

namespace {

// The entry of `name` from what (l)stat found.
void fill_entry(const struct stat& st, const std::string& name, DirEntry& entry) {
    entry.name = name;
    entry.attrib = 0;
    entry.kind = S_ISREG(st.st_mode) ? ENTRY_REGULAR : S_ISDIR(st.st_mode) ? ENTRY_FOLDER
                 : S_ISLNK(st.st_mode) ? ENTRY_SYMLINK : S_ISFIFO(st.st_mode) ? ENTRY_FIFO
                 : S_ISSOCK(st.st_mode) ? ENTRY_SOCKET : ENTRY_DEVICE;
    entry.hard_links = static_cast<std::uint32_t>(st.st_nlink);
    // This looks at the owner's permission bit only, not at whether the running process may write.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) entry.attrib |= DOS_ATTR_READ_ONLY;
    // For a followed link this is the link's own name, though `st` describes the target.
    if (!name.empty() && name[0] == '.') entry.attrib |= DOS_ATTR_HIDDEN;
    if (S_ISDIR(st.st_mode)) entry.attrib |= DOS_ATTR_DIRECTORY;
    if (S_ISREG(st.st_mode)) entry.attrib |= DOS_ATTR_ARCHIVE;
    pack_dos_time(static_cast<std::int64_t>(st.st_mtime), entry);
}

void sort_entries(std::vector<DirEntry>& found) {
    std::sort(found.begin(), found.end(),
              [](const DirEntry& a, const DirEntry& b) { return natural_less(a.name, b.name); });
}

} // namespace

bool stat_entry(const std::string& host_file, const std::string& name, DirEntry& entry, Links links) {
    struct stat st;
    if (::lstat(host_file.c_str(), &st) != 0) return false;
    // The second call overwrites `st` with the target's data; a link whose target is missing fails
    // here and so drops out of a search.
    if (S_ISLNK(st.st_mode) && links == FOLLOW_LINKS && ::stat(host_file.c_str(), &st) != 0) return false;
    fill_entry(st, name, entry);
    return true;
}

bool stat_entry_in(const HostFolder& folder, const std::string& name, DirEntry& entry) {
    struct stat st;
    if (::fstatat(folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    fill_entry(st, name, entry);
    return true;
}

std::vector<DirEntry> list_folder(const HostFolder& folder) {
    std::vector<DirEntry> found;
    // The listing reads through a descriptor of its own, so the folder's stays at rest.
    const int fd = ::openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return found;
    DIR* handle = ::fdopendir(fd);
    // Only a successful fdopendir takes over the descriptor, which closedir then closes; on
    // failure it must be closed here.
    if (!handle) {
        ::close(fd);
        return found;
    }
    while (const dirent* item = ::readdir(handle)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        DirEntry entry;
        // An entry removed since readdir named it cannot be examined and is left out.
        if (stat_entry_in(folder, name, entry)) found.push_back(std::move(entry));
    }
    ::closedir(handle);
    sort_entries(found);
    return found;
}

bool normal_file(const DirEntry& entry) { return (entry.attrib & DOS_ATTR_ARCHIVE) && !(entry.attrib & DOS_ATTR_HIDDEN); }

const char* entry_kind_text(EntryKind kind) {
    switch (kind) {
    case ENTRY_REGULAR: return "regular file";
    case ENTRY_FOLDER: return "folder";
    case ENTRY_SYMLINK: return "symbolic link";
    case ENTRY_FIFO: return "FIFO";
    case ENTRY_SOCKET: return "socket";
    case ENTRY_DEVICE: return "device";
    }
    return "";
}

std::vector<DirEntry> find_entries(const std::string& dos_pattern, Links links) {
    std::vector<DirEntry> found;
    std::size_t cut = dos_pattern.find_last_of("\\/:");
    // The separator stays with the folder: "C:*.msg" gives "C:" and "*.msg".
    std::string folder = cut == std::string::npos ? std::string() : dos_pattern.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? dos_pattern : dos_pattern.substr(cut + 1);
    std::string dir = folder.empty() ? "." : host_path(folder);
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return found;
    std::string prefix = dir.back() == '/' ? dir : dir + "/";
    while (const dirent* item = ::readdir(handle)) {
        std::string name = item->d_name;
        // Matching comes before stat_entry, so names that do not match cost no system call.
        if (name == "." || name == ".." || !dos_wildcard_match(pattern, name)) continue;
        DirEntry entry;
        if (stat_entry(prefix + name, name, entry, links)) found.push_back(std::move(entry));
    }
    ::closedir(handle);
    sort_entries(found);
    return found;
}

std::vector<DirEntry> find_files(const std::string& dos_pattern, Links links) {
    std::vector<DirEntry> files;
    for (DirEntry& entry : find_entries(dos_pattern, links)) {
        if (normal_file(entry)) files.push_back(std::move(entry));
    }
    return files;
}

// Undoes pack_dos_time: 0x586F gives 44, 3, 15 and 0x6DAF gives 13, 45, 30. The year is passed as
// years since 1980.
std::int64_t entry_time(const DirEntry& entry) {
    return dtoxtime(entry.dos_date >> 9, (entry.dos_date >> 5) & 0x0F, entry.dos_date & 0x1F, entry.dos_time >> 11,
                    (entry.dos_time >> 5) & 0x3F, (entry.dos_time & 0x1F) * 2);
}

} // namespace kesp
