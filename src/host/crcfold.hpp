// The XMODEM CRC-16 (polynomial 0x1021, most significant bit first) of long runs of
// bytes with the processor's carry-less multiply, where it has one.
//
// The bytes are read as one polynomial over GF(2), the first byte's top bit its highest
// term. Sixteen bytes A followed by the rest B stand for A * x^(8 |B|) + B; replacing A
// by a product of its halves with x^k mod P for the right k gives a shorter polynomial
// with the same remainder modulo P, and so the same CRC. Folded so 64 bytes a step (four
// lanes side by side, then merged), the run comes down to 16 bytes whose CRC, started
// from 0, is the CRC of the run continued from the CRC given: the caller's table takes
// those 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kesp {

// Folds `size` bytes at `data` (a multiple of 16, at least 64) continued from `crc` into
// the 16 bytes of `folded`; false, with nothing written, on a processor without the
// instructions.
bool crc16_fold(std::uint16_t crc, const std::uint8_t* data, std::size_t size, std::uint8_t folded[16]);

} // namespace kesp
