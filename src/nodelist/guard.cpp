// The guard of the compiled nodelist: judging a new compilation against the index in
// use, the note a refused one leaves, and the age of the compiled lists.
#include "nodelist/guard.hpp"

#include <cstdio>

#include "btree/btree.hpp"
#include "config/settings.hpp"
#include "host/bytes.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/system.hpp"
#include "nodelist/editions.hpp"

namespace kesp {

bool unknown_dest_returns_suspended = false;

namespace {

constexpr const char* NOTE_FILE = "KESP_NL.CHK";
constexpr std::int64_t DAY = 86400;

// The index may come from OldIndex::own_list, a byte out of an index compiled under other
// statements, so it can lie past the configured ones; the general wording then stands in for a
// file name.
std::string list_name(std::size_t index) {
    if (index >= settings.nodelists.size()) return "the lists";
    return base_name(settings.nodelists[index].list_file());
}

// The two wordings follow the two conditions of mostly_not_list. A file without entries gets the
// first one, since its other lines may all be comments, and "0 of 1,204 lines" would explain
// nothing.
std::string junk_reason(std::size_t index, const ListFigures& figures) {
    if (figures.entries == 0)
        return list_name(index) + ": no nodelist entry in " + grouped(figures.lines) +
               (figures.lines == 1 ? " line" : " lines");
    return list_name(index) + ": " + grouped(figures.not_list) + " of " + grouped(figures.lines) +
           " lines are not nodelist lines";
}

// A list without figures counts as not matching, so its nodes stay in the count.
bool crc_matches(const NewIndex& new_index, std::size_t list) {
    return list < new_index.figures.size() && new_index.figures[list].crc.state == CRC_MATCHES;
}

// The statement whose key count fell the most (the first one when none fell), among
// the lists whose CRC does not match.
std::size_t biggest_drop(const OldIndex& old_index, const NewIndex& new_index) {
    std::size_t best = 0;
    // Starting from 0 with a strict comparison below, a list that grew or stayed equal is passed
    // over, and of two equal drops the lower index stays.
    long long best_drop = 0;
    for (std::size_t i = 0; i < new_index.keys_by_list.size(); ++i) {
        if (crc_matches(new_index, i)) continue;
        // Signed arithmetic, because a list may have grown: an unsigned difference would wrap
        // round to a huge drop. A list the old index has no count for had 0 nodes.
        const long long before = i < old_index.keys_by_list.size()
                                     ? static_cast<long long>(old_index.keys_by_list[i]) : 0;
        const long long drop = before - static_cast<long long>(new_index.keys_by_list[i]);
        if (drop > best_drop) {
            best_drop = drop;
            best = i;
        }
    }
    return best;
}

std::string plural(std::int64_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

bool mostly_not_list(const ListFigures& figures) {
    // A file without lines is not junk; without this test its zero entries would make it so.
    if (figures.lines == 0) return false;
    // The product is taken in 64 bits so that a 32-bit count cannot overflow. Exactly a quarter
    // passes: 25 of 100 lines is accepted, 26 is not.
    return figures.entries == 0 || static_cast<std::uint64_t>(figures.not_list) * 4 > figures.lines;
}

std::string grouped(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Works from the right, so an inserted comma never shifts a place still to come: 1234567
    // becomes "1234,567" (at 7), then "1,234,567" (at 4), and at 1 the loop ends.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

OldIndex read_old_index() {
    OldIndex old_index;
    // An index compiled from a list that was mostly not nodelist lines is no standard.
    const std::optional<GuardNote> note = read_guard_note();
    // Only a suspect note disqualifies the index. After a refusal the index kept is still the
    // standard, so that note is passed over here.
    if (note && note->outcome == GUARD_SUSPECT) return old_index;
    const std::string path = index_file_path("KESP_NL.IDX");
    if (!file_exists(path)) return old_index;
    std::vector<IndexEntry> entries;
    if (!check_index(path, nullptr, &entries)) return old_index;

    const NetAddress main = settings.akas.empty() ? NetAddress{} : settings.akas.front();
    for (const IndexEntry& entry : entries) {
        // The fields below are read up to byte 6. A short key discards the counts gathered so far,
        // so a half-counted index never becomes the standard.
        if (entry.key.size() < 8) return OldIndex{};
        // As read here, the key holds zone, net and node as 16-bit numbers at 0, 2 and 4, and the
        // index of the list statement in byte 6.
        const auto* key = reinterpret_cast<const std::uint8_t*>(entry.key.data());
        if (get_u16(key) == 0xFFFF) continue;   // an own point, no node
        const std::size_t list = key[6];
        // Grows only up to the highest statement seen, with 0 for those skipped. The vector can
        // thus be shorter than the number of statements, and its readers must test the index
        // first.
        if (old_index.keys_by_list.size() <= list) old_index.keys_by_list.resize(list + 1);
        ++old_index.keys_by_list[list];
        ++old_index.keys;
        if (get_u16(key) == main.zone && get_u16(key + 2) == main.net && get_u16(key + 4) == main.node) {
            old_index.own_listed = true;
            old_index.own_list = key[6];
        }
    }
    // Set only once all the entries have been counted; each return above leaves it false.
    old_index.usable = true;
    HostFile age;
    // Two bytes a statement: 6 bytes mean 3 statements. If the file cannot be opened the number
    // stays -1, which judge_compilation treats as unchanged, so the node count is still compared.
    if (file_open(age, index_file_path("KESP_NL.AGE"), OPEN_READ, SHARE_DENY_NONE))
        old_index.statements = static_cast<long>(file_size(age) / 2);
    return old_index;
}

GuardVerdict judge_compilation(const OldIndex& old_index, const NewIndex& new_index) {
    GuardVerdict verdict;
    std::string junk;
    // Stops at the first junk list, and the reason names that one alone.
    for (std::size_t i = 0; i < new_index.figures.size() && junk.empty(); ++i)
        if (mostly_not_list(new_index.figures[i])) junk = junk_reason(i, new_index.figures[i]);

    if (!old_index.usable) {
        if (!junk.empty()) verdict = {GUARD_SUSPECT, junk};
        return verdict;
    }
    // Comes before the node count, so that the reason names the bad file and not the drop it
    // causes. It holds even when the number of statements has changed.
    if (!junk.empty()) return {GUARD_REFUSE, junk};
    const bool same_statements =
        old_index.statements < 0 || static_cast<std::size_t>(old_index.statements) == new_index.figures.size();
    // The nodes of lists whose CRC matches are left out of the count, before and now.
    std::size_t before = old_index.keys, now = new_index.keys;
    // Example: 30,000 nodes before and 14,000 now, with one matching list falling from 20,000 to
    // 5,000. What is compared is 10,000 against 9,000, which passes; the plain totals would be
    // refused.
    for (std::size_t i = 0; i < new_index.keys_by_list.size(); ++i) {
        if (!crc_matches(new_index, i)) continue;
        now -= new_index.keys_by_list[i];
        if (i < old_index.keys_by_list.size()) before -= old_index.keys_by_list[i];
    }
    // Exactly half still passes: of 10 nodes, 5 are enough and 4 are refused.
    if (same_statements && now * 2 < before)
        return {GUARD_REFUSE, list_name(biggest_drop(old_index, new_index)) + ": " + grouped(now) +
                                  " nodes against " + grouped(before) + " before"};
    // Independent of the count, the number of statements and the CRCs: even a list that grew is
    // refused when the own node has gone.
    if (old_index.own_listed && !new_index.own_listed) {
        const NetAddress& main = settings.akas.front();
        char address[32];
        std::snprintf(address, sizeof address, "%u:%u/%u", main.zone, main.net, main.node);
        return {GUARD_REFUSE, list_name(old_index.own_list) + ": own node " + address + " no longer listed"};
    }
    return verdict;
}

void record_verdict(const GuardVerdict& verdict) {
    const std::string path = index_file_path(NOTE_FILE);
    if (verdict.outcome == GUARD_ACCEPT) {
        file_remove(path);
        return;
    }
    // The note only informs (kespq --check, the next compilation's standard): a note
    // that cannot be written costs no mail.
    const std::string text =
        std::string(verdict.outcome == GUARD_REFUSE ? "refused" : "suspect") + "\n" + verdict.reason + "\n";
    // The note is ours: whatever stands at its name goes, and it is created afresh.
    file_remove(path);
    HostFile note;
    if (file_open(note, path, OPEN_CREATE_NEW, SHARE_DENY_WRITE)) file_write(note, text.data(), text.size());
}

std::optional<GuardNote> read_guard_note() {
    HostFile note;
    if (!file_open(note, index_file_path(NOTE_FILE), OPEN_READ, SHARE_DENY_NONE)) return std::nullopt;
    char buffer[512];
    // A single read of at most 512 bytes: the tail of a longer reason is lost, but the word that
    // decides the outcome stands first.
    const long got = file_read(note, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    const std::string text(buffer, static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    // Without an LF the whole text is the word, so a note of the bare word is valid with an empty
    // reason. A line ending in CR LF is not recognised, as the CR stays in the word.
    const std::string word = text.substr(0, end);
    GuardNote result;
    if (word == "refused")
        result.outcome = GUARD_REFUSE;
    else if (word == "suspect")
        result.outcome = GUARD_SUSPECT;
    else
        return std::nullopt;
    if (end != std::string::npos) {
        const std::size_t stop = text.find('\n', end + 1);
        result.reason = text.substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
    }
    return result;
}

void forget_refusal() {
    const std::optional<GuardNote> note = read_guard_note();
    // A suspect note must stay: read_old_index relies on it to keep the index in use from becoming
    // a standard.
    if (note && note->outcome == GUARD_REFUSE) file_remove(index_file_path(NOTE_FILE));
}

ListAge compiled_list_age() {
    ListAge age;
    std::int64_t when = 0;
    const std::optional<GuardNote> note = read_guard_note();
    if (note && note->outcome == GUARD_REFUSE) {
        const std::vector<DirEntry> found = find_files(index_file_path("KESP_NL.IDX"));
        if (found.empty()) return age;
        when = entry_time(found.front());
        age.what = "the index KESP_NL.IDX";
    } else {
        bool any = false;
        for (const NodelistSpec& spec : settings.nodelists) {
            // A file_time of 0 is skipped. `any` lets the first remaining list in whatever its
            // time, and on equal times the earlier statement keeps its place.
            if (spec.file_time == 0 || (any && spec.file_time <= when)) continue;
            any = true;
            when = spec.file_time;
            age.what = base_name(spec.list_file());
        }
        if (!any) return age;
    }
    age.known = true;
    // Negative when the list is dated after the clock; age_text shows that as zero.
    age.seconds = clock_seconds() - when;
    return age;
}

std::string age_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    // 694,800 seconds are 8 whole days (691,200) and 3,600 over: "8 days 1 hour". Minutes are
    // dropped.
    return plural(seconds / DAY, "day") + " " + plural(seconds % DAY / 3600, "hour");
}

bool beyond_max_age(const ListAge& age) {
    // Strictly more than the limit: with 7 days, 604,800 seconds is still within it, and one
    // second more is beyond although age_text still says "7 days 0 hours".
    return settings.nodelist_max_age && age.known &&
           age.seconds > static_cast<std::int64_t>(*settings.nodelist_max_age) * DAY;
}

std::optional<std::string> check_list_age() {
    // Cleared first, so that a later call lifts the suspension once the lists are fresh or the
    // limit is gone. The flag is set exactly when a text is returned.
    unknown_dest_returns_suspended = false;
    if (!settings.nodelist_max_age) return std::nullopt;
    const ListAge age = compiled_list_age();
    if (!beyond_max_age(age)) return std::nullopt;
    unknown_dest_returns_suspended = true;
    return age.what + " is " + age_text(age.seconds) + " old (nodelist_max_age " +
           std::to_string(*settings.nodelist_max_age) + "): returns to unknown destinations suspended";
}

} // namespace kesp
