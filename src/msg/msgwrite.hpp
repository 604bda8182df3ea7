// Writing the message under processing back into its file in canonical form.
#pragma once

#include "config/settings.hpp"

namespace kesp {

// Writes the current message into its open handle from byte 0 in canonical layout,
// cuts the file behind the last byte and closes it. `warning` and `diag` may be null.
// The new file is composed in memory and its room on disk reserved first: when that
// room cannot be had the file stays exactly as it was, a '!' line naming it is logged
// and the result is false. Signals are held while the file is written and cut.
bool write_msg(const WarningText* warning, const char* diag);

} // namespace kesp
