// The program's top: the run sequence and the exit clean-up. Only the driver, kespq
// and kesplink include the driver's headers (this one and driver/options.hpp: the
// options and the configuration's location). What every layer needs for speaking to
// the operator (boxes, the log, the end of a failed run, the message buffer, the
// version texts) lives below them all, in output/.
#pragma once

namespace kesp {

// The whole run, steps in order; returns the exit code of a complete run.
int run_kesp(int argc, char** argv);

// Runs once at every end of the run: closes the node index and the windows, restores
// the screen and the cursor.
void exit_cleanup();

// The driver's module state as at start: the output kit's (reset_output_state), no
// configuration location, the message buffer released, no screen saved, the exit
// clean-up not yet run.
void reset_driver_state();

} // namespace kesp
