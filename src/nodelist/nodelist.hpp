// The nodelist layer: the list statements' files located (nodelist/editions.hpp),
// compiled into the index files (nodelist/compile.hpp) under the guard
// (nodelist/guard.hpp), and searched (nodelist/node_index.hpp); the line rules
// (nodelist/listline.hpp) and the reading of a list file (nodelist/listread.hpp); the
// own-address tests (nodelist/ownaddr.hpp).
//
// Errors. Nothing in this layer shows an error box, writes an error to the log or ends
// the run. A function that can fail returns a NodelistError (or a result holding one):
// a code, and the text exactly as the operator is to see it. The caller (the program's
// top for the upkeep, the netmail pass for a lookup, kespq) shows it in the error box,
// logs it with the mark '!' when `logged` says so, and ends the run. Problems after
// which the run goes on (a refused compilation, a malformed Boss line) come back as
// notices, in the order they arose, for the caller to show and log. What the compiler
// shows of its progress (its window, its ':' log lines and the '#' line that opens a
// compilation) it writes itself.
#pragma once

#include <string>
#include <vector>

namespace kesp {

enum NodelistFailure {
    NODELIST_FINE,
    NODELIST_NOT_FOUND,      // "Nodelist %s not found in <folder>...": no file for a statement
    NODELIST_CANT_OPEN,      // "Can't open: %s (<host path>: <reason>)": a list file
    NODELIST_CANT_CREATE,    // "Can't create: %s (<host path>: <reason>)": an index file
    NODELIST_INDEX_UNUSABLE, // "find_node: can't open: ..." or "find_node: damaged index: ..."
    NODELIST_NO_MEMORY,      // "init_b: buffer allocation" (not logged)
};

struct NodelistError {
    NodelistFailure code = NODELIST_FINE;
    std::string text;
    bool logged = true;        // also a '!' log line
    // The index engine's own words, shown in a box of their own before `text` ("" for
    // none): "can't create index: ...", "lru: can't update record".
    std::string first_box;
    explicit operator bool() const { return code != NODELIST_FINE; }
};

// Something the operator is told while the run goes on: an error box ("" for none) and
// log lines with their mark.
struct NodelistNotice {
    std::string box;
    char mark = '!';
    std::vector<std::string> log_lines;
};

} // namespace kesp
