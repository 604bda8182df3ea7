// Rebuilding the compiled nodelist: the compilation window, the three index files and
// the reading of each list file into the node index.
//
// A compilation is made beside the index in use, into KESP_NL.NEW, KESP_ZN.NEW and
// KESP_AG.NEW (the node index, the zone bitmap and the age words, in the formats of
// KESP_NL.IDX, KESP_ZN.IDX and KESP_NL.AGE), and held against the old index by the
// guard (nodelist/guard.hpp). Only an accepted compilation replaces the old set:
//   1. KESP_NL.AGE is removed,
//   2. KESP_NL.NEW is renamed to KESP_NL.IDX, then KESP_ZN.NEW to KESP_ZN.IDX,
//   3. KESP_AG.NEW is renamed to KESP_NL.AGE.
// The age file is thus there only beside a complete set: old before step 1, new after
// step 3. A run that ends anywhere in between leaves no age file, so the next run
// compiles again before any lookup (and holds that compilation against whichever
// index it finds); a run that ends before step 1 leaves the old set as it was, and
// the .NEW files are made afresh by the next compilation. A refused compilation
// removes its .NEW files and the pass works on the old set.
#include "nodelist/compile.hpp"

#include <cerrno>
#include <string_view>
#include <vector>

#include "host/bytes.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/guard.hpp"
#include "nodelist/listline.hpp"
#include "nodelist/listread.hpp"
#include "nodelist/node_index.hpp"
#include "output/buffer.hpp"
#include "output/output.hpp"

namespace kesp {

std::uint32_t nodes_processed = 0;
std::uint32_t keys_entered = 0;
ListFigures list_figures;
void (*compile_step_hook)(int step) = nullptr;

namespace {

// The statement whose list is being entered: its position in settings.nodelists.
std::uint8_t compile_list_index = 0;

ZoneBitmap zone_bitmap{};

// A compilation that cannot be finished leaves none of its files behind: the index in
// use stays as it was, and the next compilation starts afresh.
void drop_new_files() {
    for (const char* name : {"KESP_NL.NEW", "KESP_ZN.NEW", "KESP_AG.NEW"}) file_remove(index_file_path(name));
}

NodelistError cant_create_error(const std::string& path, const std::string& reason, const std::string& engine_box) {
    drop_new_files();
    return {NODELIST_CANT_CREATE, "Can't create: " + base_name(path) + " (" + reason + ")", true, engine_box};
}

// After a failed open or create: "Can't create: KESP_NL.AGE (<host path>: <reason>)".
NodelistError cant_create(const std::string& path, const std::string& engine_box = "") {
    return cant_create_error(path, open_failure_text(), engine_box);
}

// After a failed write, rename or removal of `path` (errno cleared before the attempt).
NodelistError cant_write(const std::string& path, const std::string& engine_box = "") {
    return cant_create_error(path, system_failure_text(path), engine_box);
}

// The files of the compilation are Kesp's own: an old one goes (a link only loses its
// name), the new one is created afresh, never through whatever stands at the name.
bool create_afresh(HostFile& file, const std::string& path) {
    file_remove(path);
    return file_open(file, path, OPEN_CREATE_NEW, SHARE_DENY_WRITE);
}

void step_done(int step) {
    if (compile_step_hook) compile_step_hook(step);
}

// Takes a line of the shape into the figures of the list being read.
void count_line(LineShape shape) {
    ++list_figures.lines;
    if (shape == SHAPE_ENTRY) ++list_figures.entries;
    if (shape == SHAPE_OTHER) ++list_figures.not_list;
}

void open_compile_window() {
    remove_shadow();
    const int top = screen_rows() / 2 - 1;
    const int left = (screen_cols() - 60) / 2;
    open_window(top, left, screen_rows() / 2 + 5, left + 60, 0x80, 0x0E, 0x03);
    set_title(" Nodelist Compilation ", 2, 0x0E);
    add_shadow(0x08);
}

} // namespace

namespace {

// The lines of one list file turned into keys for the engine, line by line: each line
// counted, its rules applied, the progress shown, and each key the engine takes
// counted.
class ListKeys final : public KeySource {
public:
    ListKeys(ListReader& reader, int kind, std::vector<NodelistNotice>& notices)
        : reader_(reader), kind_(kind), notices_(notices), ctx_(start_list(kind, compile_list_index)) {}

    bool next_key(std::uint8_t* key, std::uint32_t& record) override {
        ListPiece piece;
        while (next_piece(reader_, piece)) {
            const std::string_view text = piece.text;
            if (piece.end_mark != std::string_view::npos) {
                // The end-of-file mark ends the list; text before it on its line still
                // counts as a line read (random bytes show here).
                if (piece.end_mark > 0) count_line(line_shape(text.substr(0, piece.end_mark)));
                return false;
            }
            const TakenLine taken = take_line(ctx_, text, zone_bitmap);
            count_line(taken.shape);
            const LineVerdict verdict = taken.verdict;
            if (verdict == LINE_BAD_BOSS) notices_.push_back({"Malformed bossnode in point list", '!', {}});
            if (verdict != LINE_ENTER) continue;

            if (kind_ == LIST_POINTLIST) {
                win_printf("\rPoint: \x1bI%-5u\x1bI", ctx_.key.node);
            } else if (ctx_.key.net != net_shown_) {
                win_printf("\rZone: \x1bI%-5u\x1bI Region: \x1bI%-5u\x1bI Net: \x1bI%-5u\x1bI", ctx_.key.zone,
                           ctx_.region_shown, ctx_.key.net);
                net_shown_ = ctx_.key.net;
            }
            record_key(ctx_.key, key);
            record = static_cast<std::uint32_t>(piece.start);
            // A failed write of the engine is told with its reason.
            errno = 0;
            return true;
        }
        return false;
    }

    void key_taken(int result) override {
        // Own points (zone 0xFFFF) are no nodes: the guard counts nodes only.
        if (result == 1 && ctx_.key.zone != 0xFFFF) ++keys_entered;
        ++nodes_processed;
    }

private:
    ListReader& reader_;
    int kind_;
    std::vector<NodelistNotice>& notices_;
    ListContext ctx_;
    std::uint16_t net_shown_ = 0;
};

} // namespace

NodelistError compile_list(const std::string& file, int kind, std::vector<NodelistNotice>& notices) {
    HostFile list;
    if (!file_open(list, file, OPEN_READ, SHARE_DENY_NONE)) {
        const std::string reason = open_failure_text();
        drop_new_files();
        return {NODELIST_CANT_OPEN, "Can't open: " + base_name(file) + " (" + reason + ")", true, ""};
    }

    // The list is read through the first part of the message buffer when there is one.
    std::vector<std::uint8_t> own_buffer;
    std::uint8_t* buffer = message_buffer.data();
    if (message_buffer.size() < LIST_READ_BUFFER_SIZE) {
        own_buffer.resize(LIST_READ_BUFFER_SIZE);
        buffer = own_buffer.data();
    }
    CrcScan scan;
    ListReader reader = list_reader(list, buffer, LIST_READ_BUFFER_SIZE, &scan);
    list_figures = ListFigures{};
    ListKeys keys(reader, kind, notices);
    IndexError engine;
    // An index the engine can no longer write to is not a compiled nodelist.
    if (insert_keys(node_index_slot, keys, true, &engine) < 0)
        return cant_write(index_file_path("KESP_NL.IDX"), engine.text);
    file_close(list);
    // The CRC covers the bytes up to the first Ctrl-Z or the end, all of them read
    // by now (reading stops only at the line holding the Ctrl-Z).
    list_figures.crc = crc_verdict(scan);
    if (list_figures.crc.state == CRC_WRONG)
        notices.push_back({"", '!', {base_name(file) + ": " + crc_text(list_figures.crc) +
                                     ", not the list as issued: the guard's rules apply"}});
    return {};
}

namespace {

// Whether the main address's node went into the node index being written. A page the
// engine could not have is told of in a box (and the close that follows fails).
bool main_node_listed(IndexFile slot, std::vector<NodelistNotice>& notices) {
    if (settings.akas.empty()) return false;
    const NetAddress& main = settings.akas.front();
    std::uint8_t key[8];
    record_key(NodeRecord{main.zone, main.net, main.node, 0, 0}, key);
    std::uint32_t record = 0;
    IndexError engine;
    const bool found = b_find(slot, key, &record, &engine) == 1;
    if (!engine.text.empty()) notices.push_back({engine.text, '!', {}});
    return found;
}

NodelistError rename_or_fail(const std::string& from, const std::string& to) {
    errno = 0;
    if (!file_rename(from, to)) return cant_write(to);
    return {};
}

// What the operator is told of a verdict that is not a plain acceptance.
void report_verdict(const GuardVerdict& verdict, std::vector<NodelistNotice>& notices) {
    const std::string index_path = index_file_path("KESP_NL.IDX");
    if (verdict.outcome == GUARD_REFUSE) {
        notices.push_back({verdict.reason + ", kept the old index; delete " + index_path + " to accept the new list",
                           '!',
                           {verdict.reason + ", kept the old index", "Delete " + index_path + " to accept the new list"}});
    } else if (verdict.outcome == GUARD_SUSPECT) {
        const std::string text = verdict.reason + "; compiled all the same, there is no old index to keep";
        notices.push_back({text, '!', {text}});
    }
}

void close_compile_window() {
    close_window();
    add_shadow(0x08);
}

} // namespace

CompileResult compile_nodelist() {
    CompileResult result;
    if (!needs_rebuild()) {
        // The index is up to date with the lists again (the refused edition was taken
        // away): no compilation stands refused any more.
        forget_refusal();
        return result;
    }
    log_line('#', "Starting Nodelist Compilation");

    const std::string age_path = index_file_path("KESP_NL.AGE");
    const std::string zone_path = index_file_path("KESP_ZN.IDX");
    const std::string index_path = index_file_path("KESP_NL.IDX");
    const std::string new_age = index_file_path("KESP_AG.NEW");
    const std::string new_zones = index_file_path("KESP_ZN.NEW");
    const std::string new_index = index_file_path("KESP_NL.NEW");

    // What the new compilation will be held against, read before anything is written.
    close_node_index();
    const OldIndex old_index = read_old_index();

    // The messages name the files the new ones stand in for.
    HostFile age;
    if (!create_afresh(age, new_age)) {
        result.error = cant_create(age_path);
        return result;
    }

    open_compile_window();

    HostFile zones;
    if (!create_afresh(zones, new_zones)) {
        result.error = cant_create(zone_path);
        return result;
    }

    // A .NEW index left by an interrupted compilation is not built upon.
    file_remove(new_index);
    IndexError engine;
    const IndexFile slot = b_open(new_index, 8, 2, &engine);
    if (slot < 0) {
        if (engine.code == INDEX_NO_MEMORY) {
            drop_new_files();
            result.error = {NODELIST_NO_MEMORY, engine.text, false, ""};
        } else {
            result.error = cant_create(index_path, engine.text);
        }
        return result;
    }
    node_index_slot = slot;
    node_index_open = true;

    zone_bitmap.fill(0);
    nodes_processed = 0;
    NewIndex compiled;
    std::vector<std::uint8_t> age_words;
    compile_list_index = 0;
    for (const NodelistSpec& spec : settings.nodelists) {
        age_words.resize(age_words.size() + 2);
        put_u16(age_words.data() + age_words.size() - 2, spec.age_word);

        const std::string& file = spec.list_file();
        win_printf("Processing: \x1bI%s\x1bI", file.c_str());
        if (spec.domain) {
            win_printf(" (%s)\n", spec.domain->c_str());
            log_line(':', "Including nodelist '%s' in domain '%s'", file.c_str(), spec.domain->c_str());
        } else {
            win_printf("\n");
            log_line(':', "Including %s '%s'", spec.kind == LIST_POINTLIST ? "pointlist" : "nodelist",
                     file.c_str());
        }
        keys_entered = 0;
        result.error = compile_list(file, spec.kind, result.notices);
        if (result.error) return result;
        compiled.figures.push_back(list_figures);
        compiled.keys_by_list.push_back(keys_entered);
        compiled.keys += keys_entered;
        ++compile_list_index;
        win_printf("\n");
    }
    win_printf("\x1bI%u\x1bI nodes processed\nWriting ..", static_cast<unsigned>(nodes_processed));
    compiled.own_listed = main_node_listed(slot, result.notices);

    errno = 0;
    if (!file_write(zones, zone_bitmap.data(), zone_bitmap.size())) {
        result.error = cant_write(zone_path);
        return result;
    }
    file_close(zones);
    if (const IndexError closed = close_node_index()) {
        result.error = cant_write(index_path, closed.text);
        return result;
    }
    if (!age_words.empty() && !file_write(age, age_words.data(), age_words.size())) {
        result.error = cant_write(age_path);
        return result;
    }
    file_close(age);
    step_done(1);

    const GuardVerdict verdict = judge_compilation(old_index, compiled);
    if (verdict.outcome == GUARD_REFUSE) {
        record_verdict(verdict);
        drop_new_files();
        use_compiled_editions();
        report_verdict(verdict, result.notices);
        result.notices.push_back({"", '#', {"Nodelist Compilation refused"}});
        close_compile_window();
        return result;
    }

    errno = 0;
    if (!file_remove(age_path) && file_exists(age_path)) {
        result.error = cant_write(age_path);
        return result;
    }
    step_done(2);
    if ((result.error = rename_or_fail(new_index, index_path))) return result;
    step_done(3);
    // The note goes with the node index it speaks of. A run ended just before this
    // leaves the note of the old index, and no age file: the next run judges afresh.
    record_verdict(verdict);
    if ((result.error = rename_or_fail(new_zones, zone_path))) return result;
    step_done(4);
    if ((result.error = rename_or_fail(new_age, age_path))) return result;
    step_done(5);

    report_verdict(verdict, result.notices);
    result.notices.push_back({"", '#', {"Nodelist Compiled"}});
    close_compile_window();
    return result;
}

void reset_compile_state() {
    nodes_processed = 0;
    keys_entered = 0;
    list_figures = ListFigures{};
    compile_step_hook = nullptr;
    compile_list_index = 0;
    zone_bitmap.fill(0);
}

} // namespace kesp
