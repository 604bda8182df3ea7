// The formatted-input scanner behind the kludge lines and the Via-line addresses.
#pragma once

#include <cstdint>
#include <string>

namespace kesp {

// Values of one scan, in the order of the pattern's conversions: numbers in `numbers`,
// texts (%s, %[^\r\n]) in `texts`, each in its conversion's slot.
struct Scanned {
    int count = 0;   // conversions that succeeded, from the first on
    std::uint32_t numbers[8] = {};
    std::string texts[8];
};

// Reads the NUL-terminated `input` by `pattern` (see kludge.cpp for the rules).
Scanned scan_text(const std::uint8_t* input, const char* pattern);
Scanned scan_text(const std::string& input, const char* pattern);

} // namespace kesp
