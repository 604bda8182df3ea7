// The compiled nodelist as kespq finds it: the list files located as kesp locates
// them, and the index files required to exist, because opening a missing node index
// would create an empty one.
#include "kespq/index.hpp"

#include <cstdio>

#include "config/settings.hpp"
#include "host/files.hpp"
#include "host/folders.hpp"
#include "host/places.hpp"
#include "nodelist/editions.hpp"
#include "nodelist/guard.hpp"
#include "output/output.hpp"

namespace kesp {

void fail_on_nodelist(const NodelistError& error) {
    if (!error.first_box.empty()) show_error("%s", error.first_box.c_str());
    fail_run(error.logged ? FAIL_LOGGED : FAIL_UNLOGGED, "%s", error.text.c_str());
}

void resolve_all_lists() {
    for (NodelistSpec& spec : settings.nodelists)
        if (const NodelistError error = resolve_list_file(spec)) fail_on_nodelist(error);
}

std::optional<std::string> index_folder_fault() {
    if (!settings.index_path) return std::nullopt;
    const FolderState state = folder_state(*settings.index_path);
    if (state.is_folder) return std::nullopt;
    return "the index folder " + *settings.index_path + " (" + absolute_host_path(*settings.index_path) + ") " +
           (state.exists ? "is not a folder" : "does not exist") +
           ", so kesp stops before its pass with \"Can't create: KESP_NL.AGE\" until a folder is made there";
}

bool prepare_node_index() {
    resolve_all_lists();
    if (const std::optional<std::string> fault = index_folder_fault()) {
        std::fprintf(stderr, "kespq: no compiled nodelist: %s\n", fault->c_str());
        return false;
    }
    for (const char* name : {"KESP_NL.IDX", "KESP_ZN.IDX"}) {
        const std::string path = index_file_path(name);
        if (!file_exists(path)) {
            std::fprintf(stderr, "kespq: no compiled nodelist: %s is missing (kesp compiles it on its next run)\n",
                         path.c_str());
            return false;
        }
    }
    if (!needs_rebuild()) return true;
    // The answers come from the index as it is: the lines they show, from the editions
    // it was made from.
    use_compiled_editions();
    const std::optional<GuardNote> note = read_guard_note();
    if (note && note->outcome == GUARD_REFUSE)
        std::fprintf(stderr, "kespq: note: kesp refused the newer lists (%s) and works on the old index, "
                             "which the answers below come from\n", note->reason.c_str());
    else
        std::fprintf(stderr, "kespq: note: the compiled nodelist is out of date; kesp rebuilds it on its "
                             "next run, and the answers below come from the old one\n");
    return true;
}

} // namespace kesp
