// The nodelist compiler: list files into KESP_NL.IDX, KESP_ZN.IDX and KESP_NL.AGE,
// all three in the index folder (the Settings field index_path).
//
// KESP_NL.IDX: an index of 8-byte keys (NodeRecord, see nodelist/lookup.hpp), tail
// length 2; the record pointer of a key is the byte offset of its line in the list.
// KESP_ZN.IDX: the 32-byte zone bitmap (see nodelist/lookup.hpp).
// KESP_NL.AGE: one u16 (little-endian) per statement, in configuration order: its
// age_word at the last complete compilation. A compilation is written beside the
// three files and put in their place with the age file last (see compile.cpp), so an
// interrupted rebuild leaves the old set or no age file, and the next run rebuilds.
#pragma once

#include <cstdint>
#include <string>

#include "config/settings.hpp"
#include "nodelist/guard.hpp"

namespace kesp {

// Whether a statement names numbered editions (a file name without extension), and
// the pattern of its files: NAME.* then, else the name itself.
bool names_editions(const NodelistSpec& spec);
std::string list_pattern(const NodelistSpec& spec);
// Finds the current file of a statement (the newest numbered edition of a name
// without extension); ends the run when none matches.
void resolve_list_file(NodelistSpec& spec);
// While a compilation stands refused, the index in use was made from the editions
// KESP_NL.AGE names, and its record pointers are offsets into those files: points each
// numbered statement back at its compiled edition, so that a line read through the
// index (a sysop's name) comes from the file it was taken from, and marks a file of a
// fixed name that changed since as lines_replaced. The age words and file times stay
// those of the newest editions, which the next run tries again.
void use_compiled_editions();
// True when a list changed since the last complete compilation, or kesp.cfg or the
// fd.sys that was read is newer than KESP_NL.IDX.
bool needs_rebuild();
// Rebuilds the three files when needs_rebuild() says so; ends the run on any file it
// cannot open, create or write.
void compile_nodelist();
// Enters one list file's lines into the open node index under the list statement being
// compiled.
void compile_list(const std::string& file, int kind);

// "%s\\%s" of the index folder and `name`.
std::string index_file_path(const char* name);

// The lines the compilation entered (refused duplicates included) so far.
extern std::uint32_t nodes_processed;
// Of the list being read (compile_list): the nodes that went in (own points left
// out), and its lines.
extern std::uint32_t keys_entered;
extern ListFigures list_figures;

// Tests only: called after each step of putting a compilation in place (1 the new
// files written, 2 the old age file removed, 3 to 5 each file renamed).
extern void (*compile_step_hook)(int step);

} // namespace kesp
