// Which file each list statement names, and whether the compiled index is still up to
// date with them (the age words of KESP_NL.AGE, see nodelist/compile.hpp).
#pragma once

#include <string>

#include "config/settings.hpp"
#include "nodelist/nodelist.hpp"

namespace kesp {

// Whether a statement names numbered editions (a file name without extension), and
// the pattern of its files: NAME.* then, else the name itself.
bool names_editions(const NodelistSpec& spec);
std::string list_pattern(const NodelistSpec& spec);
// Finds the current file of a statement (the newest numbered edition of a name
// without extension); NODELIST_NOT_FOUND when none matches.
NodelistError resolve_list_file(NodelistSpec& spec);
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

// "%s\\%s" of the index folder and `name`.
std::string index_file_path(const char* name);

} // namespace kesp
