// Rebuilding the compiled nodelist: the compilation window, the three index files and
// the reading of each list file into the node index.
#include <cerrno>
#include <vector>

#include "driver/buffer.hpp"
#include "driver/output.hpp"
#include "host/bytes.hpp"
#include "host/files.hpp"
#include "host/paths.hpp"
#include "host/screen.hpp"
#include "nodelist/listline.hpp"
#include "nodelist/listread.hpp"
#include "nodelist/lookup.hpp"
#include "nodelist/nlparse.hpp"

namespace kesp {

std::uint32_t nodes_processed = 0;

namespace {

// The statement whose list is being entered: its position in settings.nodelists.
std::uint8_t compile_list_index = 0;

ZoneBitmap zone_bitmap{};

// After a failed open or create of `path`: "Can't create: KESP_NL.AGE (<host path>: <reason>)".
[[noreturn]] void cant_create(const std::string& path) {
    fail_run(FAIL_LOGGED, "Can't create: %s (%s)", base_name(path).c_str(), open_failure_text().c_str());
}
// After a failed write or close of `path` (errno cleared before the attempt).
[[noreturn]] void cant_write(const std::string& path) {
    fail_run(FAIL_LOGGED, "Can't create: %s (%s)", base_name(path).c_str(), system_failure_text(path).c_str());
}

// The files of the compilation are Kesp's own: the old one goes (a link only loses its
// name), the new one is created afresh, never through whatever stands at the name.
bool create_afresh(HostFile& file, const std::string& path) {
    file_remove(path);
    return file_open(file, path, OPEN_CREATE_NEW, SHARE_DENY_WRITE);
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

void compile_list(const std::string& file, int kind) {
    HostFile list;
    if (!file_open(list, file, OPEN_READ, SHARE_DENY_NONE))
        fail_run(FAIL_LOGGED, "Can't open: %s (%s)", base_name(file).c_str(), open_failure_text().c_str());

    // The list is read through the first part of the message buffer when there is one.
    std::vector<std::uint8_t> own_buffer;
    std::uint8_t* buffer = message_buffer.data();
    if (message_buffer.size() < LIST_READ_BUFFER_SIZE) {
        own_buffer.resize(LIST_READ_BUFFER_SIZE);
        buffer = own_buffer.data();
    }
    ListReader reader = list_reader(list, buffer, LIST_READ_BUFFER_SIZE);
    ListContext ctx = start_list(kind, compile_list_index);
    std::uint16_t net_shown = 0;
    std::string piece;
    std::int64_t start = 0;

    while (next_piece(reader, piece, start)) {
        if (piece.find('\x1a') != std::string::npos) break;
        const LineVerdict verdict = list_line(ctx, piece, zone_bitmap);
        if (verdict == LINE_BAD_BOSS) show_error("Malformed bossnode in point list");
        if (verdict != LINE_ENTER) continue;

        if (kind == LIST_POINTLIST) {
            win_printf("\rPoint: \x1bI%-5u\x1bI", ctx.key.node);
        } else if (ctx.key.net != net_shown) {
            win_printf("\rZone: \x1bI%-5u\x1bI Region: \x1bI%-5u\x1bI Net: \x1bI%-5u\x1bI", ctx.key.zone,
                       ctx.region_shown, ctx.key.net);
            net_shown = ctx.key.net;
        }

        std::uint8_t key[8];
        put_u16(key, ctx.key.zone);
        put_u16(key + 2, ctx.key.net);
        put_u16(key + 4, ctx.key.node);
        key[6] = ctx.key.list_index;
        key[7] = ctx.key.flags;
        // An index the engine can no longer write to is not a compiled nodelist.
        errno = 0;
        if (insert_key(node_index_slot, key, static_cast<std::uint32_t>(start), true) < 0)
            cant_write(index_file_path("KESP_NL.IDX"));
        ++nodes_processed;
    }
    file_close(list);
}

void compile_nodelist() {
    if (!needs_rebuild()) return;
    log_line('#', "Starting Nodelist Compilation");

    const std::string age_path = index_file_path("KESP_NL.AGE");
    const std::string zone_path = index_file_path("KESP_ZN.IDX");
    const std::string index_path = index_file_path("KESP_NL.IDX");

    // The age file stays empty until everything else is on disk.
    HostFile age;
    if (!create_afresh(age, age_path)) cant_create(age_path);

    open_compile_window();

    close_node_index();
    file_remove(index_path);

    HostFile zones;
    if (!create_afresh(zones, zone_path)) cant_create(zone_path);

    const IndexFile slot = b_open(index_path, 8, 2);
    if (slot < 0) cant_create(index_path);
    node_index_slot = slot;
    node_index_open = true;

    zone_bitmap.fill(0);
    nodes_processed = 0;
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
        compile_list(file, spec.kind);
        ++compile_list_index;
        win_printf("\n");
    }
    win_printf("\x1bI%u\x1bI nodes processed\nWriting ..", static_cast<unsigned>(nodes_processed));

    errno = 0;
    if (!file_write(zones, zone_bitmap.data(), zone_bitmap.size())) cant_write(zone_path);
    file_close(zones);
    if (!close_node_index()) cant_write(index_path);
    if (!age_words.empty() && !file_write(age, age_words.data(), age_words.size()))
        cant_write(age_path);
    file_close(age);

    log_line('#', "Nodelist Compiled");
    close_window();
    add_shadow(0x08);
}

} // namespace kesp
