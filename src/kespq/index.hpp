// The compiled nodelist as kespq finds it.
#pragma once

#include <optional>
#include <string>

#include "nodelist/nodelist.hpp"

namespace kesp {

// Ends kespq on a failure of the nodelist layer as kesp would end its run (with kespq's
// exit code for it): the box, the engine's first when it had words.
[[noreturn]] void fail_on_nodelist(const NodelistError& error);
// The list files of the statements located as kesp locates them; ends kespq when one
// cannot be found.
void resolve_all_lists();

// When the index folder is missing, or something else stands at its name: what is
// wrong with it and that kesp stops before its pass until a folder is there (its
// compilation cannot create KESP_NL.AGE); nothing when the folder is there.
std::optional<std::string> index_folder_fault();

// The list files of the statements located, as kesp does before it uses the index;
// false (reported) when the node index or the zone file is missing, so that nothing
// creates them. Notes on standard error when kesp would rebuild the index first.
bool prepare_node_index();

} // namespace kesp
