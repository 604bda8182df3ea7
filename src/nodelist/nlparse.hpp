// The nodelist compiler: list files into KESP_NL.IDX, KESP_ZN.IDX and KESP_NL.AGE.
#pragma once

#include <string>

#include "config/settings.hpp"

namespace kesp {

// Finds the current file of a statement (the newest numbered edition of a name
// without extension); ends the run when none matches.
void resolve_list_file(NodelistSpec& spec);
bool needs_rebuild();
// Rebuilds the three files when needs_rebuild() says so.
void compile_nodelist();
// Enters one list file's lines into the open node index.
void compile_list(const std::string& file, int kind);

} // namespace kesp
