// Folding long runs of bytes for the XMODEM CRC-16 with the carry-less multiply.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/crcfold.hpp"

namespace kesp {
namespace {

// The CRC bit by bit, as the polynomial defines it, continued from `crc`.
std::uint16_t crc_by_bits(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    unsigned c = crc;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) & 0xFFFF : (c << 1) & 0xFFFF;
    }
    return static_cast<std::uint16_t>(c);
}

// The 16 folded bytes, taken from CRC 0, give the CRC of the whole run continued from
// the CRC given: for every length the folding allows (one step of four lanes, several,
// and the single lanes left over), any start and any CRC before it.
TEST(CrcFold, FoldedBytesKeepTheCrc) {
    std::vector<std::uint8_t> bytes(1200);
    std::uint32_t seed = 7;
    for (std::uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    std::uint8_t folded[16];
    if (!crc16_fold(0, bytes.data(), 64, folded)) GTEST_SKIP() << "no carry-less multiply on this processor";
    for (std::size_t size = 64; size + 3 <= bytes.size(); size += 16) {
        for (std::size_t start : {std::size_t{0}, std::size_t{3}}) {
            for (std::uint16_t crc : {std::uint16_t{0}, std::uint16_t{0x31C3}, std::uint16_t{0xFFFF}}) {
                ASSERT_TRUE(crc16_fold(crc, bytes.data() + start, size, folded));
                ASSERT_EQ(crc_by_bits(0, folded, sizeof folded), crc_by_bits(crc, bytes.data() + start, size))
                    << "size " << size << ", start " << start << ", crc " << crc;
            }
        }
    }
    // Runs it does not take are left to the caller.
    EXPECT_FALSE(crc16_fold(0, bytes.data(), 48, folded));
    EXPECT_FALSE(crc16_fold(0, bytes.data(), 72, folded));
}

} // namespace
} // namespace kesp
