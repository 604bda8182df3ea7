// Lists as the network ships them: packed lists, nodediffs and packed nodediffs in the
// folder of a statement that names editions, made into the editions it reads, before
// the editions are resolved.
//
// For the statement C:\NODELIST\NODELIST its folder may hold, beside the editions
// NODELIST.nnn (nnn the day of the year of the list's Friday):
//   NODEDIFF.nnn    a nodediff, turning the list of the week before into NODELIST.nnn;
//                   the diffs of a name ending in LIST end in DIFF instead, a name of
//                   another form has none
//   NODELIST.Xnn    the list packed, X naming the packer: Z ZIP, R RAR, L LZH (unpacked
//   NODEDIFF.Xnn    here), A ARC, J ARJ (named in the log as not handled); nn the last
//                   two digits of the day
// Only files newer than the newest edition (by file time, as the edition is chosen)
// are looked at: once a list has been made from them they are older than it.
//
// In a run, in this order:
//   1. each packed list: its member NODELIST.dnn (a plain file of a plain name, at most
//      PACKED_LIMIT bytes, host/archive.hpp) taken when it is a later list than the
//      newest edition by the dates of their first lines;
//   2. each packed diff: its member NODEDIFF.dnn unpacked under that name;
//   3. the diffs, as a chain from the newest list: a diff whose first line is that
//      list's makes the next list, which the next diff may take up. A diff made for an
//      older list than the newest (by their dates) is no longer needed.
// Only the last list of the pass is written, so that it is the newest edition by its
// file time: as NODELIST.nnn.kesp-unpack or .kesp-diff, synced, then renamed over
// whatever has its name (last year's edition of the same day). It is there only when
// whole, and a list made from diffs only when its CRC matches. A diff or an archive that
// fails is left where it was and the list in use stays: the operator is told with a box
// and a '!' log line, at every run while the file is there and newer than the newest
// edition. ARC and ARJ archives are named in the log as not handled.
//
// With nodelist_keep N in kesp.cfg, after the compilation the statement's N newest
// editions, diffs, packed lists and packed diffs are kept and the older ones removed
// (never the edition the statement reads, which the index in use was compiled from).
#pragma once

#include <string>
#include <vector>

#include "config/settings.hpp"
#include "nodelist/nodelist.hpp"

namespace kesp {

// The biggest file unpacked from an archive: a bomb that states more, or unpacks to
// more, is refused. Real lists are a few megabytes.
constexpr std::int64_t PACKED_LIMIT = 64 * 1024 * 1024;

// One file that waits in a list folder, and what becomes of it.
struct Arrival {
    std::string file;      // its name
    std::string fate;      // "a ZIP archive: kesp unpacks NODELIST.003 from it", ...
    bool problem = false;  // it fails (or cannot be handled): the operator must see to it
    NodelistNotice notice; // what kesp tells of it in the run that meets it
};

// Makes the statement's new editions from what waits in its folder; the notices, in
// order (': ' lines for what was made, box and '!' lines for what failed).
std::vector<NodelistNotice> take_arrivals(const NodelistSpec& spec);
// The same, looked at only: what kesp would do with each waiting file on its next run.
std::vector<Arrival> survey_arrivals(const NodelistSpec& spec);

// nodelist_keep: removes the statement's old editions, diffs and packed files beyond the
// newest `keep` of each kind, sparing the file the statement reads (list_file()).
std::vector<NodelistNotice> tidy_list_folder(const NodelistSpec& spec, unsigned keep);

} // namespace kesp
