// Running kesplink on a small node: in C:\ with the node's kesp.cfg and clock.
#pragma once

#include <string>
#include <vector>

#include "support/support.hpp"
#include "support/world.hpp"

namespace kesp_test {

inline RunResult kesplink(World& world, const std::vector<std::string>& args) {
    world.write_files();
    std::vector<std::string> all{"-cC:\\KESP.CFG"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(KESPLINK_BINARY, all, world.root.path,
                       {{"KESP_DRIVE_C", world.root.path}, {"KESP_CLOCK", std::to_string(world.clock)}});
}

} // namespace kesp_test
