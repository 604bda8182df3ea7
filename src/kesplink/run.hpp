// kesplink's command line: -c<file> as kesp reads it, then the step and its operand.
#pragma once

namespace kesp {

// The whole program: the command line, the configuration, the step; its exit code.
int run_kesplink(int argc, char** argv);

} // namespace kesp
