// Which file each list statement names, and whether the compiled index is still up to
// date with them (the age words of KESP_NL.AGE, see nodelist/compile.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "nodelist/nodelist.hpp"

namespace kesp {

// Whether a statement names numbered editions (a file name without extension), and
// the pattern of its files: NAME.* then, else the name itself.
bool names_editions(const NodelistSpec& spec);
std::string list_pattern(const NodelistSpec& spec);
// A numbered edition ("NODELIST.107") of a statement that names editions.
struct EditionFile {
    std::string name;          // as on disk
    int number = 0;            // its extension
    std::int64_t time = 0;     // its file time
};
// The statement's editions, in the order of the folder search (links to files counted).
std::vector<EditionFile> edition_files(const NodelistSpec& spec);
// The one resolve_list_file takes: the latest file time, the first of equal times;
// nullptr when there is none.
const EditionFile* newest_edition(const std::vector<EditionFile>& editions);
// The edition number of a numbered file name ("NODELIST.107": 107), or -1.
int edition_of(const std::string& name);
// The path up to and including its last '\\', '/' or ':' ("" when there is none).
std::string folder_of(const std::string& path);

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
