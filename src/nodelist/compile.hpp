// The nodelist compiler: list files into KESP_NL.IDX, KESP_ZN.IDX and KESP_NL.AGE,
// all three in the index folder (the Settings field index_path).
//
// KESP_NL.IDX: an index of 8-byte keys (NodeRecord, see nodelist/node_index.hpp), tail
// length 2; the record pointer of a key is the byte offset of its line in the list.
// KESP_ZN.IDX: the 32-byte zone bitmap (see nodelist/node_index.hpp).
// KESP_NL.AGE: one u16 (little-endian) per statement, in configuration order: its
// age_word at the last complete compilation. A compilation is written beside the
// three files and put in their place with the age file last (see compile.cpp), so an
// interrupted rebuild leaves the old set or no age file, and the next run rebuilds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodelist/guard.hpp"
#include "nodelist/nodelist.hpp"

namespace kesp {

// What a compilation has to tell its caller.
struct CompileResult {
    // Set when a file could not be opened, created or written: the compilation is not
    // finished, the index in use stays as it was, and the run is to end.
    NodelistError error;
    // In order: a box for each malformed Boss line, the guard's verdict when it was not
    // a plain acceptance, and (when no error stopped it) the '#' line that ends the
    // compilation, "Nodelist Compiled" or "Nodelist Compilation refused".
    std::vector<NodelistNotice> notices;
};

// Rebuilds the three files when needs_rebuild() (nodelist/editions.hpp) says so.
CompileResult compile_nodelist();
// Enters one list file's lines into the open node index under the list statement being
// compiled; a box for each malformed Boss line goes to `notices`.
NodelistError compile_list(const std::string& file, int kind, std::vector<NodelistNotice>& notices);

// The lines the compilation entered (refused duplicates included) so far.
extern std::uint32_t nodes_processed;
// Of the list being read (compile_list): the nodes that went in (own points left
// out), and its lines.
extern std::uint32_t keys_entered;
extern ListFigures list_figures;

// Tests only: called after each step of putting a compilation in place (1 the new
// files written, 2 the old age file removed, 3 to 5 each file renamed).
extern void (*compile_step_hook)(int step);

// Nothing compiled yet and no test hook, as at start (part of reset_nodelist_state).
void reset_compile_state();

} // namespace kesp
