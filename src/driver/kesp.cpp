// The run sequence of one start of the program, and the clean-up at its end.
#include "driver/kesp.hpp"
#include "output/buffer.hpp"

#include <cstdlib>
#include <memory>

#include "config/load_config.hpp"
#include "config/settings.hpp"
#include "driver/options.hpp"
#include "host/files.hpp"
#include "host/screen.hpp"
#include "host/system.hpp"
#include "msg/folder_store.hpp"
#include "msg/jam_store.hpp"
#include "msg/netpass.hpp"
#include "msg/via.hpp"
#include "nodelist/arrivals.hpp"
#include "nodelist/compile.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/guard.hpp"
#include "nodelist/node_index.hpp"
#include "output/output.hpp"
#include "output/version.hpp"

namespace kesp {
namespace {

// The screen and the cursor as they were at start, put back at the end.
std::unique_ptr<ScreenImage> saved_screen;
int saved_row = 0, saved_col = 0;
// Set by the first exit_cleanup: the clean-up runs once.
bool cleanup_done = false;

void start_screen() {
    init_screen();
    // Without a terminal nobody sees the windows: only the boxes' lines on standard
    // error are shown.
    leave_screen_unseen();
    get_cursor(saved_row, saved_col);
    hide_cursor();
    saved_screen = save_screen();
    std::atexit(exit_cleanup);
}

// The background over the whole screen, its interior in light shade, and the banner.
void draw_banner() {
    set_fill_char(0xB0);
    open_window(0, 0, screen_rows() - 1, screen_cols() - 1, 0, 0x0B, 0x09);
    set_fill_char(' ');
    set_explode_pause(10);
    open_window_centred(3, 2, 2, 7, 43, 0x81, 0x0A, 0x02);
    add_shadow(0x08);
    win_printf(" \x1bIKesp - Message Tracker\x1bI\n");
    win_printf(" \x1bIRevision: %d.%02d%s %s\x1bI\n", VERSION_MAJOR, VERSION_MINOR, "", processor_tag);
    win_printf(" by the Kesp developers\n");
    win_printf(" Compiled: %s %s AEST", build_date, build_time);
}

// The end of a run whose nodelist upkeep failed: the box (the index engine's own
// first, when it had words), the '!' log line, exit code 1.
[[noreturn]] void fail_upkeep(const NodelistError& error) {
    if (!error.first_box.empty()) show_error("%s", error.first_box.c_str());
    fail_run(error.logged ? FAIL_LOGGED : FAIL_UNLOGGED, "%s", error.text.c_str());
}

void show_notices(const std::vector<NodelistNotice>& notices) {
    for (const NodelistNotice& notice : notices) {
        if (!notice.box.empty()) show_error("%s", notice.box.c_str());
        for (const std::string& line : notice.log_lines) log_line(notice.mark, "%s", line.c_str());
    }
}

// Each list's packed lists and nodediffs made into its editions and its current file
// located, then the index compiled when a list changed, the old lists removed when
// kesp.cfg asks for it, and the age of the lists held against nodelist_max_age.
void nodelist_upkeep() {
    for (NodelistSpec& spec : settings.nodelists) {
        show_notices(take_arrivals(spec));
        if (const NodelistError error = resolve_list_file(spec)) fail_upkeep(error);
    }
    const CompileResult compiled = compile_nodelist();
    show_notices(compiled.notices);
    if (compiled.error) fail_upkeep(compiled.error);
    if (settings.nodelist_keep)
        for (const NodelistSpec& spec : settings.nodelists)
            show_notices(tidy_list_folder(spec, *settings.nodelist_keep));
    if (const std::optional<std::string> suspended = check_list_age()) log_line('!', "%s", suspended->c_str());
}

} // namespace

int run_kesp(int argc, char** argv) {
    // --help and --version: answered before the screen is touched.
    if (int code = answer_help_or_version(argc, argv); code >= 0) return code;
    warn_if_root();
    // 1. Ctrl-C is ignored for the whole run.
    ignore_interrupts();
    ignore_file_size_signal();
    // 2. Screen kit, cursor and screen saved, clean-up registered.
    start_screen();
    // 3. Background and banner.
    draw_banner();
    // 4. Environment, then the command line.
    read_environment();
    read_options(argc, argv);
    // 5. The message buffer.
    if (!allocate_message_buffer()) fail_run(FAIL_UNLOGGED, "Can't allocate message buffer !");
    // 6. The configuration: its file located, fd.sys, kesp.cfg, the checks, CONFIG.RA.
    load_config(locate_config());
    note_unmapped_drives();
    // 7. The banner moves to the top left corner.
    move_window(2, 2);
    // 8. The MS-DOS version.
    if (!dos_version_ok()) fail_run(FAIL_UNLOGGED, "Requires DOS version 3.0 or later");
    // 9. The log with its run header.
    if (settings.log_file && !open_log(*settings.log_file))
        fail_run(FAIL_UNLOGGED, "Can't open log file: %s (%s)", settings.log_file->c_str(),
                 open_failure_text().c_str());
    // 10. Reprocess mode noted.
    if (settings.reprocess) log_line('+', "Reprocess mode selected");
    // 11. Nodelist upkeep: each list's current file, then the index when a list changed.
    nodelist_upkeep();
    // 12. The Via lines; the memory for them is released with the message buffer's, so
    //     that the box can be drawn.
    if (!make_vias()) {
        release_message_buffer();
        fail_run(FAIL_UNLOGGED, "make_vias: no memory");
    }
    // 13. The netmail pass over the netmail folder's "*.msg" files: a folder that is
    //     missing or cannot be read ends the run (it must not look like a folder without
    //     mail); the next free numbers of the netmail and bad-mail folders are found;
    //     and when the folder holds a numbered message, it is listed once and its new
    //     messages are handled.
    if (settings.jam_path) {
        JamStore store(*settings.jam_path, settings.bad_mail_path);
        process_net(store);
    } else if (settings.netmail_path) {
        FolderStore store(*settings.netmail_path, settings.bad_mail_path);
        process_net(store);
    }
    // 14. The log closed; a complete run, but for a log that could not be kept.
    close_log();
    return log_write_failed() ? 1 : 0;
}

void exit_cleanup() {
    if (cleanup_done) return;
    cleanup_done = true;
    if (const IndexError closed = close_node_index(); !closed.text.empty()) show_error("%s", closed.text.c_str());
    close_all_windows();
    restore_screen(std::move(saved_screen));
    show_cursor();
    set_cursor(saved_row, saved_col);
    end_screen();
    show_closing_notes();
}

void reset_driver_state() {
    reset_output_state();
    config_location = ConfigLocation{};
    forget_closing_notes();
    release_message_buffer();
    saved_screen.reset();
    saved_row = saved_col = 0;
    cleanup_done = false;
}

} // namespace kesp
