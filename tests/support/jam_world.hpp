// A node whose netmail area is a JAM base, for end-to-end runs of kesp and kesplink:
// the World of world.hpp with its configuration's netpath statement replaced by
// jampath C:\NETMAIL\NETMAIL, given to the programs with -c. The base's four files
// are NETMAIL/NETMAIL.jhr, .jdt, .jdx and .jlr; Kesp's position is NETMAIL/NETMAIL.kesp.
#pragma once

#include <string>
#include <vector>

#include "support/jam_builder.hpp"
#include "support/world.hpp"

namespace kesp_test {

struct JamWorld : World {
    // The base's host path without extension.
    std::string base() const { return netmail_file("NETMAIL"); }
    // Writes the base's four files.
    void store(const JamTestBase& base_files) const;
    JamTestFiles files() const { return read_jam_files(base()); }

    // The configuration written beside KESP.CFG as JAM.CFG: World's, with jampath.
    void write_files();
    // kesp (or `program`, when set) with -cC:\JAM.CFG before `args`.
    RunResult run(const std::vector<std::string>& args = {});
    int start(const std::vector<std::string>& args = {});
};

} // namespace kesp_test
