// Lists as the network ships them: packed lists, nodediffs and packed nodediffs made
// into the editions a statement reads.
#include "nodelist/arrivals.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>

#include "host/archive.hpp"
#include "host/dirsearch.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/listcrc.hpp"
#include "nodelist/nodediff.hpp"

namespace kesp {

namespace {

enum FileKind { EDITION, DIFF, PACKED_LIST, PACKED_DIFF };

struct Packer {
    char letter;
    const char* name;   // "a ZIP archive"
    bool handled;       // read through libarchive; the others are only named
    ArchiveKind kind;   // of a handled one
};
const Packer PACKERS[] = {
    {'Z', "a ZIP archive", true, ARCHIVE_ZIP},
    {'R', "a RAR archive", true, ARCHIVE_RAR},
    {'L', "an LZH archive", true, ARCHIVE_LZH},
    {'A', "an ARC archive", false, ARCHIVE_ZIP},
    {'J', "an ARJ archive", false, ARCHIVE_ZIP},
};

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool same_name(const std::string& a, const std::string& b) { return upper_case(a) == upper_case(b); }

// A file of the folder that belongs to the statement.
struct FolderFile {
    std::string name;
    FileKind kind = EDITION;
    std::string digits;              // the extension's last two (packed) or three digits
    const Packer* packer = nullptr;  // packed files
    std::int64_t time = 0;
};

// The names a statement's files go by: NODELIST, and its diffs' NODEDIFF ("" none).
struct Names {
    std::string folder;   // DOS folder, with its separator
    std::string list;
    std::string diff;
};

Names names_of(const NodelistSpec& spec) {
    Names names{folder_of(spec.name), upper_case(base_name(spec.name)), ""};
    if (names.list.size() > 4 && names.list.compare(names.list.size() - 4, 4, "LIST") == 0)
        names.diff = names.list.substr(0, names.list.size() - 4) + "DIFF";
    return names;
}

// What a name of the folder is to the statement, if anything.
std::optional<FolderFile> classify(const Names& names, const DirEntry& entry) {
    const std::size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos || entry.name.size() - dot != 4) return std::nullopt;
    const std::string base = upper_case(entry.name.substr(0, dot));
    const std::string ext = upper_case(entry.name.substr(dot + 1));
    const bool of_list = base == names.list;
    const bool of_diff = !names.diff.empty() && base == names.diff;
    if (!of_list && !of_diff) return std::nullopt;
    FolderFile file;
    file.name = entry.name;
    file.time = entry_time(entry);
    if (is_digit(ext[0]) && is_digit(ext[1]) && is_digit(ext[2])) {
        file.kind = of_list ? EDITION : DIFF;
        file.digits = ext;
        return file;
    }
    if (!is_digit(ext[1]) || !is_digit(ext[2])) return std::nullopt;
    for (const Packer& packer : PACKERS) {
        if (upper(ext[0]) != packer.letter) continue;
        file.kind = of_list ? PACKED_LIST : PACKED_DIFF;
        file.digits = ext.substr(1);
        file.packer = &packer;
        return file;
    }
    return std::nullopt;
}

std::vector<FolderFile> folder_files(const Names& names) {
    std::vector<FolderFile> files;
    for (const DirEntry& entry : find_files(names.folder + "*.*", FOLLOW_LINKS))
        if (std::optional<FolderFile> file = classify(names, entry)) files.push_back(*file);
    return files;
}

bool read_whole(const std::string& path, std::string& bytes) {
    HostFile file;
    if (!file_open(file, path, OPEN_READ, SHARE_DENY_NONE)) return false;
    const std::int64_t size = file_size(file);
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    const long got = file_read(file, bytes.data(), bytes.size());
    if (got < 0) return false;
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

std::string first_line_of(const std::string& bytes) {
    const std::string line = bytes.substr(0, bytes.find('\n'));
    return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// A list or a diff in hand: its name and bytes, and whether they are on disk under
// that name (a list unpacked or made in this pass is not, until the pass writes it).
struct Text {
    std::string name;
    std::string bytes;
    bool known = false;
    bool on_disk = false;
    std::optional<ListDate> date() const { return list_date(first_line_of(bytes)); }
};

// Whether `a` is a later list than `b` by their first lines' dates; unknown dates count
// as later, so that a list without a date is not held back by one.
bool later_list(const Text& a, const Text& b) {
    const std::optional<ListDate> x = a.date(), y = b.date();
    return !x || !y || compare_dates(*x, *y) > 0;
}

// One pass over a statement's folder; `write` false only looks.
class Pass {
public:
    Pass(const NodelistSpec& spec, bool write) : names_(names_of(spec)), write_(write) {}

    std::vector<Arrival> run() {
        const std::vector<FolderFile> files = folder_files(names_);
        std::vector<EditionFile> editions;
        for (const FolderFile& file : files)
            if (file.kind == EDITION) editions.push_back({file.name, std::stoi(file.digits), file.time});
        const EditionFile* newest = newest_edition(editions);
        const std::int64_t since = newest ? newest->time : INT64_MIN;
        // Most runs find nothing new, and read no list.
        if (std::none_of(files.begin(), files.end(),
                         [&](const FolderFile& file) { return file.kind != EDITION && file.time > since; }))
            return {};
        if (newest) {
            current_.name = newest->name;
            current_.known = read_whole(path(newest->name), current_.bytes);
            current_.on_disk = true;
        }

        std::vector<Text> diffs;
        for (const FolderFile& file : files) {
            if (file.time <= since) continue;
            if (file.kind == PACKED_LIST) take_packed_list(file);
        }
        for (const FolderFile& file : files) {
            if (file.time <= since) continue;
            if (file.kind == PACKED_DIFF) take_packed_diff(file, diffs);
        }
        for (const FolderFile& file : files) {
            if (file.time <= since || file.kind != DIFF) continue;
            if (std::any_of(diffs.begin(), diffs.end(), [&](const Text& d) { return same_name(d.name, file.name); }))
                continue;
            Text diff{file.name, "", false, true};
            diff.known = read_whole(path(file.name), diff.bytes);
            diffs.push_back(std::move(diff));
        }
        chain(diffs);
        if (!current_.on_disk) write_current();
        return std::move(arrivals_);
    }

private:
    std::string path(const std::string& name) const { return names_.folder + name; }

    void note(const std::string& file, std::string fate, bool problem, NodelistNotice notice = {}) {
        arrivals_.push_back({file, std::move(fate), problem, std::move(notice)});
    }
    void trouble(const std::string& file, const std::string& fate, const std::string& text) {
        note(file, fate, true, {text, '!', {text}});
    }

    // Writes `bytes` as `target` through a temporary name, synced, then renamed over
    // whatever has that name (last year's edition of the same day): "" when done, else
    // why not.
    std::string write_file(const std::string& target, const std::string& suffix, const std::string& bytes) {
        const std::string temporary = path(target + suffix);
        file_remove(temporary);   // a leftover of a run that was stopped
        HostFile file;
        if (!file_open(file, temporary, OPEN_CREATE_NEW, SHARE_DENY_WRITE)) return open_failure_text();
        errno = 0;
        if (!file_write(file, bytes.data(), bytes.size()) || !file_sync(file)) {
            const std::string why = system_failure_text(temporary);
            file_close(file);
            file_remove(temporary);
            return why;
        }
        file_close(file);
        errno = 0;
        if (!file_rename(temporary, path(target))) {
            const std::string why = system_failure_text(path(target));
            file_remove(temporary);
            return why;
        }
        folder_sync(names_.folder.empty() ? "." : names_.folder);
        return "";
    }

    // The member of a packed file, into memory: true with `into` filled, else the
    // operator is told why.
    bool unpack(const FolderFile& file, const std::string& base, Text& into) {
        const std::string pattern = base + ".?" + file.digits;
        const std::string packed = file.packer->name;
        if (!file.packer->handled) {
            note(file.name, packed + ": kesp does not unpack it; unpack " + pattern + " from it by hand", true,
                 {"", '!', {file.name + ": " + packed.substr(packed.find(' ') + 1) + " not handled, unpack " + pattern +
                            " from it by hand"}});
            return false;
        }
        // The member: the list's or diff's name, with a day number ending in the two digits.
        auto wanted = [&](const std::string& member) {
            return member.size() == base.size() + 4 && same_name(member.substr(0, base.size() + 1), base + ".") &&
                   is_digit(member[base.size() + 1]) && member.compare(base.size() + 2, 2, file.digits) == 0;
        };
        const UnpackResult result =
            unpack_member(path(file.name), file.packer->kind, wanted, PACKED_LIMIT, into.bytes);
        if (result.status == UNPACK_DONE) {
            into.name = base + "." + upper_case(result.member.substr(result.member.size() - 3));
            into.known = true;
            return true;
        }
        const std::string why = result.status == UNPACK_NO_MEMBER ? "it holds no " + pattern
                                : result.member.empty()           ? result.reason
                                                                  : result.member + ": " + result.reason;
        trouble(file.name, packed + " that does not unpack (" + why + "): left alone", file.name + " not unpacked: " + why);
        return false;
    }

    void take_packed_list(const FolderFile& file) {
        Text list;
        if (!unpack(file, names_.list, list)) return;
        const std::string packed = file.packer->name;
        if (current_.known && !later_list(list, current_)) {
            note(file.name, packed + " of " + list.name + ", no later than " + current_.name + " (" +
                                date_text(list.date()) + "): not needed",
                 false);
            return;
        }
        note(file.name, packed + ": kesp unpacks " + list.name + " from it", false);
        sources_ = {file.name};
        current_ = list;
    }

    void take_packed_diff(const FolderFile& file, std::vector<Text>& diffs) {
        Text diff;
        if (!unpack(file, names_.diff, diff)) return;
        const std::string packed = file.packer->name;
        Text there;
        if (read_whole(path(diff.name), there.bytes) && there.bytes == diff.bytes) {
            note(file.name, packed + ", already unpacked as " + diff.name, false);
            return;
        }
        if (write_) {
            if (const std::string why = write_file(diff.name, ".kesp-unpack", diff.bytes); !why.empty()) {
                trouble(file.name, packed + ": " + diff.name + " cannot be written (" + why + ")",
                        "Can't unpack " + diff.name + " from " + file.name + " (" + why + ")");
                return;
            }
        }
        note(file.name, packed + ": kesp unpacks " + diff.name + " from it", false,
             {"", ':', {"Unpacked " + diff.name + " from " + file.name}});
        diff.on_disk = write_;
        diffs.push_back(std::move(diff));
    }

    // The diffs as a chain from the list in hand: each one whose first line is that
    // list's makes the next list.
    void chain(std::vector<Text>& diffs) {
        std::vector<Text> waiting;
        for (Text& diff : diffs) {
            if (!diff.known) {
                trouble(diff.name, "a nodediff that cannot be read: left alone",
                        diff.name + " not applied: " + open_failure_text());
                continue;
            }
            waiting.push_back(std::move(diff));
        }
        for (bool progress = true; progress && current_.known;) {
            progress = false;
            for (auto diff = waiting.begin(); diff != waiting.end(); ++diff) {
                if (!diff_fits(current_.bytes, diff->bytes)) continue;
                apply(*diff);
                waiting.erase(diff);
                progress = true;
                break;
            }
        }
        // What fits no list: made for an older one than the newest, or for one not here.
        for (const Text& diff : waiting) {
            const std::optional<ListDate> made_for = diff.date();
            if (current_.known && !later_list(diff, current_)) {
                note(diff.name, "a nodediff for an older list than " + current_.name + " (" + date_text(made_for) +
                                    "): not needed",
                     false);
                continue;
            }
            const std::string why = current_.known
                                        ? "it is for the list of " + date_text(made_for) + ", not " + current_.name
                                        : "there is no " + names_.list + ".nnn to apply it to";
            trouble(diff.name, "a nodediff that does not apply (" + why + "): left alone",
                    diff.name + " not applied: " + why);
        }
    }

    void apply(const Text& diff) {
        const std::string target = names_.list + "." + diff.name.substr(diff.name.size() - 3);
        DiffResult result = apply_nodediff(current_.bytes, diff.bytes);
        if (!result.applied) {
            trouble(diff.name, "a nodediff for " + current_.name + " that does not apply (" + result.reason +
                                   "): left alone",
                    diff.name + " not applied to " + current_.name + ": " + result.reason);
            return;
        }
        note(diff.name, "a nodediff for " + current_.name + ": kesp makes " + target + " from them (" +
                            crc_text(result.crc) + ")",
             false);
        if (sources_.empty()) sources_ = {current_.name};
        sources_.push_back(diff.name);
        current_ = Text{target, std::move(result.list), true, false};
    }

    // The list the pass made (unpacked, or through diffs), under its name: only the last
    // of a chain, so that it is the newest edition by file time.
    void write_current() {
        if (!write_ || !current_.known) return;
        std::string from = sources_.front();
        for (std::size_t i = 1; i < sources_.size(); ++i) from += (i + 1 == sources_.size() ? " and " : ", ") + sources_[i];
        const bool unpacked_only = sources_.size() == 1;
        if (const std::string why = write_file(current_.name, unpacked_only ? ".kesp-unpack" : ".kesp-diff", current_.bytes);
            !why.empty()) {
            const std::string text = "Can't make " + current_.name + " from " + from + " (" + why + ")";
            note(sources_.back(), "", true, {text, '!', {text}});
            return;
        }
        note(sources_.back(), "", false,
             {"", ':', {(unpacked_only ? "Unpacked " : "Made ") + current_.name + " from " + from}});
    }

    Names names_;
    bool write_;
    Text current_;
    std::vector<std::string> sources_;     // what current_ was made from, when the pass made it
    std::vector<Arrival> arrivals_;
};

} // namespace

std::vector<NodelistNotice> take_arrivals(const NodelistSpec& spec) {
    std::vector<NodelistNotice> notices;
    if (!names_editions(spec)) return notices;
    for (Arrival& arrival : Pass(spec, true).run())
        if (!arrival.notice.box.empty() || !arrival.notice.log_lines.empty()) notices.push_back(std::move(arrival.notice));
    return notices;
}

std::vector<Arrival> survey_arrivals(const NodelistSpec& spec) {
    if (!names_editions(spec)) return {};
    std::vector<Arrival> arrivals = Pass(spec, false).run();
    // The fates name what becomes of each file; the pass's closing notes are for the log.
    arrivals.erase(std::remove_if(arrivals.begin(), arrivals.end(), [](const Arrival& a) { return a.fate.empty(); }),
                   arrivals.end());
    return arrivals;
}

std::vector<NodelistNotice> tidy_list_folder(const NodelistSpec& spec, unsigned keep) {
    std::vector<NodelistNotice> notices;
    if (!names_editions(spec) || keep == 0) return notices;
    const Names names = names_of(spec);
    const std::string in_use = upper_case(base_name(spec.list_file()));
    // Each kind apart, packed lists and diffs by packer as one kind each.
    std::map<int, std::vector<FolderFile>> groups;
    for (FolderFile& file : folder_files(names)) groups[file.kind].push_back(std::move(file));
    for (auto& [kind, files] : groups) {
        std::stable_sort(files.begin(), files.end(),
                         [](const FolderFile& a, const FolderFile& b) { return a.time > b.time; });
        for (std::size_t i = keep; i < files.size(); ++i) {
            if (upper_case(files[i].name) == in_use) continue;
            if (file_remove(names.folder + files[i].name))
                notices.push_back({"", ':', {"Removed " + files[i].name + " (nodelist_keep " + std::to_string(keep) + ")"}});
        }
    }
    return notices;
}

} // namespace kesp
