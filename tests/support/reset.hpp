// Every module's state put back as at the start of a run, before each test (the
// listener in test_main.cpp), so that no test depends on what an earlier one left.
#pragma once

namespace kesp_test {

// Calls each module's reset, from the top of the program down.
void reset_all_state();

} // namespace kesp_test
