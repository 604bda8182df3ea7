// Bytes made visible for plain-text output.
#pragma once

#include <string>

namespace kesp {

// The bytes of a text made visible for a terminal or a pipe: CR is shown as "<CR>"
// and ends the output line (an LF right after it as "<LF>" before the line end), the
// soft CR 0x8D as "<8D>" likewise; NUL as "<NUL>", other control characters in caret
// form ("^A" for the SOH of a kludge line), DEL as "^?", other bytes from 0x80 up as
// "<XX>" in hexadecimal. Every output line begins with `indent`.
std::string visible_text(const std::string& bytes, const std::string& indent);
// One line (no line ends expected) made visible the same way, without line breaks.
std::string visible_line(const std::string& bytes);

} // namespace kesp
