// kespq --check: the integrity of the compiled nodelist.
//
// KESP_NL.IDX is checked by the index engine's own checker (header, pages, links, key
// order), then as a node index: keys of 8 bytes of which 2 are not compared, flags
// with bit 0 only, and, while the index is up to date with the configuration, every
// key naming an existing list statement and an offset inside that list file.
// KESP_ZN.IDX must be the 32-byte zone bitmap. Then the guard's view: whether the last
// compilation was refused or made from a doubtful list (KESP_NL.CHK), and the age of
// the compiled lists against nodelist_max_age. Last, each list in use: its first line's
// date and day number and its CRC, what waits in its folder (packed lists, nodediffs)
// and what kesp does with it on its next run, and a note when another edition of it is
// dated later than the one kesp takes (it takes the newest file).
#include "kespq/check.hpp"

#include <cstdio>
#include <map>

#include "btree/btree.hpp"
#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "host/files.hpp"
#include "kespq/index.hpp"
#include "kespq/kespq.hpp"
#include "msg/display.hpp"
#include "host/paths.hpp"
#include "nodelist/arrivals.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/guard.hpp"
#include "nodelist/listcrc.hpp"

namespace kesp {
namespace {

constexpr int NODE_KEY_LENGTH = 8;
constexpr int NODE_TAIL_LENGTH = 2;
constexpr std::int64_t ZONE_FILE_SIZE = 32;

struct Findings {
    std::vector<std::string> problems;
    void add(const std::string& text) { problems.push_back(text); }
};

// A key in words: the node it stands for, or, for a key of the compiled pointlist
// (zone 65535, net 0, node = the point), the point.
std::string key_words(const IndexEntry& entry) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(entry.key.data());
    const NetAddress key{get_u16(k), get_u16(k + 2), get_u16(k + 4), 0};
    if (key.zone == 0xFFFF && key.net == 0) return "entry for point " + std::to_string(key.node) + " (pointlist)";
    return "entry for " + plain_address(key);
}

// The key and tail lengths of an index file's header, when it has one.
bool header_lengths(const std::string& path, int& key_length, int& tail_length) {
    HostFile file;
    std::uint8_t head[8];
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE) || file_read(file, head, sizeof head) != 8)
        return false;
    key_length = get_u16(head + 4);
    tail_length = get_u16(head + 6);
    return true;
}

// Opens an index file for reading; one that cannot be opened is a finding that gives
// the host path and the reason.
bool open_index_file(HostFile& file, const std::string& path, Findings& found) {
    if (file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return true;
    found.add("can't open " + path + " (" + open_failure_text() + ")");
    return false;
}

// The node index; the number of keys goes to `keys`.
void check_node_index(const std::string& path, bool up_to_date, Findings& found, std::size_t& keys) {
    {
        // The engine's checker names a file it cannot open without the reason.
        HostFile file;
        if (!open_index_file(file, path, found)) return;
    }
    std::string report;
    std::vector<IndexEntry> entries;
    const bool sound = check_index(path, &report, &entries);
    for (std::size_t start = 0; start < report.size();) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        if (end > start) found.add(report.substr(start, end - start));
        start = end + 1;
    }
    keys = entries.size();
    if (!sound) return;

    int key_length = 0, tail_length = 0;
    if (header_lengths(path, key_length, tail_length) &&
        (key_length != NODE_KEY_LENGTH || tail_length != NODE_TAIL_LENGTH)) {
        char text[128];
        std::snprintf(text, sizeof text, "header: key_length %d, tail_length %d; a node index has %d and %d",
                      key_length, tail_length, NODE_KEY_LENGTH, NODE_TAIL_LENGTH);
        found.add(text);
        return;
    }
    std::map<std::size_t, std::int64_t> list_sizes;
    for (const IndexEntry& entry : entries) {
        const auto* k = reinterpret_cast<const std::uint8_t*>(entry.key.data());
        const unsigned list_index = k[6], flags = k[7];
        char text[192];
        if (flags & ~static_cast<unsigned>(0x01)) {
            std::snprintf(text, sizeof text, "%s: flags 0x%02X, only bit 0 (Down/Hold) is used",
                          key_words(entry).c_str(), flags);
            found.add(text);
        }
        if (!up_to_date) continue;
        if (list_index >= settings.nodelists.size()) {
            std::snprintf(text, sizeof text, "%s: list statement %u, the configuration has %zu",
                          key_words(entry).c_str(), list_index + 1, settings.nodelists.size());
            found.add(text);
            continue;
        }
        auto size = list_sizes.find(list_index);
        if (size == list_sizes.end()) {
            HostFile list;
            std::int64_t bytes = -1;
            if (file_open(list, settings.nodelists[list_index].list_file(), OPEN_READ, SHARE_DENY_NONE))
                bytes = file_size(list);
            size = list_sizes.emplace(list_index, bytes).first;
        }
        if (size->second >= 0 && static_cast<std::int64_t>(entry.record) >= size->second) {
            std::snprintf(text, sizeof text, "%s: line offset %u beyond the end of %s (%lld bytes)",
                          key_words(entry).c_str(), entry.record,
                          settings.nodelists[list_index].list_file().c_str(),
                          static_cast<long long>(size->second));
            found.add(text);
        }
    }
}

// The zone bitmap; the zones it declares go to `zones`.
void check_zone_file(const std::string& path, Findings& found, std::string& zones) {
    HostFile file;
    if (!open_index_file(file, path, found)) return;
    const std::int64_t size = file_size(file);
    std::uint8_t bits[ZONE_FILE_SIZE] = {};
    if (size != ZONE_FILE_SIZE || file_read(file, bits, sizeof bits) != ZONE_FILE_SIZE) {
        char text[96];
        std::snprintf(text, sizeof text, "file of %lld bytes; the zone bitmap has %lld",
                      static_cast<long long>(size), static_cast<long long>(ZONE_FILE_SIZE));
        found.add(text);
        return;
    }
    for (unsigned zone = 0; zone < 256; ++zone)
        if (bits[zone / 8] & (1u << (zone % 8))) zones += " " + std::to_string(zone);
}

// Prints one file's findings; true when it is sound.
bool print_findings(const std::string& path, const Findings& found, const std::string& summary) {
    std::printf("%s: %s\n", path.c_str(), found.problems.empty() ? "sound" : "DAMAGED");
    for (const std::string& problem : found.problems) std::printf("  %s\n", problem.c_str());
    if (found.problems.empty() && !summary.empty()) std::printf("  %s\n", summary.c_str());
    return found.problems.empty();
}

// An edition of the statement dated later than the one kesp takes, as a note ("" none).
std::string later_edition_note(const NodelistSpec& spec, const std::optional<ListDate>& chosen) {
    if (!names_editions(spec) || !chosen) return "";
    const std::string folder = folder_of(spec.name);
    const std::string taken = base_name(spec.list_file());
    std::string latest;
    std::optional<ListDate> latest_date = chosen;
    for (const EditionFile& edition : edition_files(spec)) {
        if (upper_case(edition.name) == upper_case(taken)) continue;
        const std::optional<ListDate> date = list_file_date(folder + edition.name);
        if (date && compare_dates(*date, *latest_date) > 0) {
            latest = edition.name;
            latest_date = date;
        }
    }
    if (latest.empty()) return "";
    return latest + " is dated " + date_text(latest_date) + ", later than " + taken + " (" + date_text(chosen) +
           "), which kesp takes because its file is the newest";
}

// Each list in use, and what waits in its folder; true when one has a wrong CRC or a
// waiting file fails.
bool print_lists() {
    bool trouble = false;
    for (std::size_t i = 0; i < settings.nodelists.size(); ++i) {
        const NodelistSpec& spec = settings.nodelists[i];
        std::string line = "List " + spec.list_file() + " (" +
                           (spec.kind == LIST_POINTLIST ? "pointlist" : "nodelist") + ", statement " +
                           std::to_string(i + 1) + "): ";
        const ListHead head = read_list_head(spec.list_file());
        if (!head.readable) {
            line += "can't be read (" + open_failure_text() + ")";
        } else {
            line += (head.date ? date_text(head.date) : "no date in its first line") + ", " + crc_text(head.crc);
            if (head.crc.state == CRC_WRONG) {
                line += ": cut or edited, so the guard's rules alone judge it";
                trouble = true;
            }
        }
        std::printf("%s\n", line.c_str());
        for (const Arrival& arrival : survey_arrivals(spec)) {
            std::printf("  waiting  %s: %s\n", arrival.file.c_str(), arrival.fate.c_str());
            trouble |= arrival.problem;
        }
        if (const std::string note = later_edition_note(spec, head.date); !note.empty())
            std::printf("  note     %s\n", note.c_str());
    }
    return trouble;
}

// The age of the compiled lists against nodelist_max_age; true when beyond it.
bool print_list_age() {
    const ListAge age = compiled_list_age();
    if (!age.known) return false;
    std::string line = "Newest list: " + age.what + ", ";
    line += age.seconds < 0 ? "dated after the clock" : age_text(age.seconds) + " old";
    const bool beyond = beyond_max_age(age);
    if (!settings.nodelist_max_age)
        line += "; no nodelist_max_age, so its age never suspends returns.";
    else if (beyond)
        line += ", beyond nodelist_max_age " + std::to_string(*settings.nodelist_max_age) +
                ": kesp passes mail to unknown destinations on instead of returning it.";
    else
        line += ", within nodelist_max_age " + std::to_string(*settings.nodelist_max_age) + ".";
    std::printf("%s\n", line.c_str());
    return beyond;
}

} // namespace

int kespq_check() {
    resolve_all_lists();
    const std::string index_file = index_file_path("KESP_NL.IDX");
    const std::string zone_file = index_file_path("KESP_ZN.IDX");
    const bool index_there = file_exists(index_file), zones_there = file_exists(zone_file);
    const bool up_to_date = index_there && zones_there && !needs_rebuild();

    bool damaged = false;
    if (index_there) {
        Findings found;
        std::size_t keys = 0;
        check_node_index(index_file, up_to_date, found, keys);
        damaged |= !print_findings(index_file, found, std::to_string(keys) + (keys == 1 ? " key" : " keys"));
    }
    if (zones_there) {
        Findings found;
        std::string zones;
        check_zone_file(zone_file, found, zones);
        damaged |= !print_findings(zone_file, found, zones.empty() ? "no zones" : "zones" + zones);
    }
    for (const std::string* path : {&index_file, &zone_file})
        if (!file_exists(*path)) std::printf("%s: missing\n", path->c_str());
    const std::optional<GuardNote> note = read_guard_note();
    // A refusal note beside an index that is up to date again is history.
    const bool refused = note && note->outcome == GUARD_REFUSE && !up_to_date;
    if (index_there && zones_there && !refused)
        std::printf("%s\n", up_to_date ? "The index is up to date with the configuration and the lists."
                                       : "The index is out of date: kesp rebuilds it on its next run.");
    if (refused)
        std::printf("The last compilation was refused: %s. kesp works on the old index and tries the lists "
                    "again on its next run; delete %s to accept them as they are.\n",
                    note->reason.c_str(), index_file.c_str());
    else if (note && note->outcome == GUARD_SUSPECT)
        std::printf("The index was compiled from a doubtful list: %s.\n", note->reason.c_str());
    const bool list_trouble = print_lists();
    const bool stale = print_list_age();
    if (const std::optional<std::string> fault = index_folder_fault())
        std::printf("No compiled nodelist: %s.\n", fault->c_str());
    else if (!index_there)
        std::printf("Without %s kesp compiles the nodelist afresh on its next run.\n", index_file.c_str());
    else if (damaged || !zones_there)
        std::printf("The compiled nodelist is damaged: delete %s and kesp compiles it afresh on its next run.\n",
                    index_file.c_str());
    const bool doubtful = refused || (note && note->outcome == GUARD_SUSPECT);
    return damaged || !index_there || !zones_there || doubtful || stale || list_trouble ? KESPQ_NOT_ALL : KESPQ_OK;
}

} // namespace kesp
