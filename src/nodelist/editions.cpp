// Which file each list statement names, and whether the compiled index is still
// up to date with them.
//
// KESP_NL.AGE: one u16 (little-endian) per statement, in configuration order: the
// statement's age word (edition number | 0x200) at the last complete compilation.
#include "nodelist/editions.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/bytes.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/places.hpp"

namespace kesp {

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// True when the file exists and its time is later than `than` (a link's target's time).
bool newer_than(const std::string& dos_path, std::int64_t than) {
    const std::vector<DirEntry> found = find_files(dos_path, FOLLOW_LINKS);
    return !found.empty() && entry_time(found.front()) > than;
}

// "Nodelist NODELIST.* not found in /srv/fido/nodelist", with the reason when the folder
// cannot be read or something that is no plain file stands under a matching name.
NodelistError not_found(const std::string& pattern) {
    const std::string folder = folder_of(pattern);
    std::string text = "Nodelist " + base_name(pattern) + " not found in " + absolute_host_path(folder);
    if (const int error = folder_error(folder.empty() ? "." : folder); error != 0) {
        text += std::string(" (") + std::strerror(error) + ")";
    } else {
        for (const DirEntry& entry : find_entries(pattern, FOLLOW_LINKS)) {
            if (entry.kind == ENTRY_REGULAR) continue;
            text += " (" + entry.name + ": not a regular file (" + entry_kind_text(entry.kind) + "))";
            break;
        }
    }
    return {NODELIST_NOT_FOUND, text, true, ""};
}

std::vector<EditionFile> editions_among(const std::vector<DirEntry>& matches) {
    std::vector<EditionFile> editions;
    for (const DirEntry& match : matches)
        if (const int number = edition_of(match.name); number >= 0)
            editions.push_back({match.name, number, entry_time(match)});
    return editions;
}

} // namespace

int edition_of(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return -1;
    int edition = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (!is_digit(name[i])) return -1;
        edition = edition * 10 + (name[i] - '0');
    }
    return edition;
}

std::string folder_of(const std::string& path) {
    return path.substr(0, path.size() - base_name(path).size());
}

std::vector<EditionFile> edition_files(const NodelistSpec& spec) {
    return editions_among(find_files(list_pattern(spec), FOLLOW_LINKS));
}

const EditionFile* newest_edition(const std::vector<EditionFile>& editions) {
    const EditionFile* best = nullptr;
    for (const EditionFile& edition : editions)
        if (!best || edition.time > best->time) best = &edition;
    return best;
}

std::string index_file_path(const char* name) {
    return settings.index_path.value_or("") + "\\" + name;
}

bool names_editions(const NodelistSpec& spec) {
    // Only the file name itself decides: a dot in a folder name makes no extension.
    return base_name(spec.name).find('.') == std::string::npos;
}

std::string list_pattern(const NodelistSpec& spec) { return names_editions(spec) ? spec.name + ".*" : spec.name; }

NodelistError resolve_list_file(NodelistSpec& spec) {
    const bool numbered = names_editions(spec);
    const std::string pattern = list_pattern(spec);

    // Sysops often link the lists from elsewhere: a link to a regular file counts as it.
    const std::vector<DirEntry> matches = find_files(pattern, FOLLOW_LINKS);
    if (matches.empty()) return not_found(pattern);

    bool counted = false;
    std::int64_t best_time = 0;
    int edition = 0;
    if (!numbered) {
        counted = true;
        best_time = entry_time(matches.front());
    } else {
        const std::vector<EditionFile> editions = editions_among(matches);
        if (const EditionFile* newest = newest_edition(editions)) {
            counted = true;
            best_time = newest->time;
            edition = newest->number;
        }
    }

    if (numbered) {
        char extension[16];
        std::snprintf(extension, sizeof extension, ".%03u", static_cast<unsigned>(edition));
        spec.resolved_name = spec.name + extension;
    } else if (has_wildcard(base_name(spec.name))) {
        // "NODELIST.*": the first match is the file, since the pattern itself names none.
        spec.resolved_name = folder_of(spec.name) + upper_case(matches.front().name);
    } else {
        spec.resolved_name.reset();
    }
    spec.age_word = static_cast<std::uint16_t>(edition | 0x200);
    spec.file_time = counted ? best_time : 0;
    spec.lines_replaced = false;
    return {};
}

void use_compiled_editions() {
    HostFile age;
    if (!file_open(age, index_file_path("KESP_NL.AGE"), OPEN_READ_OWN, SHARE_DENY_NONE)) return;
    if (file_size(age) != static_cast<std::int64_t>(settings.nodelists.size() * 2)) return;
    const std::vector<DirEntry> index = find_files(index_file_path("KESP_NL.IDX"));
    const std::int64_t index_time = index.empty() ? 0 : entry_time(index.front());
    std::uint8_t word[2];
    for (NodelistSpec& spec : settings.nodelists) {
        if (file_read(age, word, 2) != 2) return;
        // A file of a fixed name that changed since the index was made cannot be read
        // through it; the earlier version is gone.
        if (!names_editions(spec)) {
            spec.lines_replaced = !index.empty() && spec.file_time > index_time;
            continue;
        }
        // The edition is the low nine bits of the age word, or the whole word for an
        // edition of 512 or more.
        const unsigned compiled = get_u16(word);
        if (compiled == spec.age_word || (compiled & 0x200) == 0) continue;
        std::string chosen;
        for (unsigned edition : {compiled & 0x1FFu, compiled}) {
            if (edition > 999 || (edition | 0x200u) != compiled) continue;
            char extension[16];
            std::snprintf(extension, sizeof extension, ".%03u", edition);
            const std::string file = spec.name + extension;
            if (chosen.empty()) chosen = file;
            if (!find_files(file, FOLLOW_LINKS).empty()) {
                chosen = file;
                break;
            }
        }
        // An edition that is gone is still named: what is read through the index then
        // fails plainly instead of coming from another edition's bytes.
        if (!chosen.empty()) spec.resolved_name = chosen;
    }
}

bool needs_rebuild() {
    HostFile age;
    if (!file_open(age, index_file_path("KESP_NL.AGE"), OPEN_READ_OWN, SHARE_DENY_NONE)) return true;
    const std::vector<DirEntry> index = find_files(index_file_path("KESP_NL.IDX"));
    if (index.empty()) return true;
    const std::int64_t index_time = entry_time(index.front());

    // The index also depends on the order of the statements and on the own addresses
    // (own points, the starting zone), which live in kesp.cfg and fd.sys.
    if (newer_than(settings.config_path, index_time)) return true;
    if (settings.frontdoor_config != 0 && settings.fd_sys_path &&
        newer_than(*settings.fd_sys_path, index_time))
        return true;

    std::uint8_t word[2];
    for (const NodelistSpec& spec : settings.nodelists) {
        if (spec.file_time > index_time) return true;
        if (file_read(age, word, 2) != 2) return true;
        if (get_u16(word) != spec.age_word) return true;
    }
    return file_read(age, word, 2) == 2;
}

} // namespace kesp
