// The XMODEM CRC-16 of long runs of bytes with the carry-less multiply (PCLMULQDQ).
#include "host/crcfold.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KESP_CRC_FOLD 1
#endif

namespace kesp {

#ifdef KESP_CRC_FOLD

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x11021;   // x^16 + x^12 + x^5 + 1

// x^k mod P.
constexpr std::uint64_t x_power_mod(int k) {
    std::uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= POLYNOMIAL;
    }
    return r;
}

// Multipliers of a 16-byte lane's high and low halves to move it on by 128 bits (to
// merge it into the next 16 bytes) and by 512 bits (to the same lane of the next step).
constexpr std::uint64_t MOVE_128_HIGH = x_power_mod(128 + 64);
constexpr std::uint64_t MOVE_128_LOW = x_power_mod(128);
constexpr std::uint64_t MOVE_512_HIGH = x_power_mod(512 + 64);
constexpr std::uint64_t MOVE_512_LOW = x_power_mod(512);

__attribute__((target("pclmul,ssse3"))) inline __m128i load(const std::uint8_t* data, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

// The lane moved on by the distance of `by`.
__attribute__((target("pclmul,ssse3"))) inline __m128i move(__m128i lane, __m128i by) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x11), _mm_clmulepi64_si128(lane, by, 0x00));
}

__attribute__((target("pclmul,ssse3")))
void fold(std::uint16_t crc, const std::uint8_t* data, std::size_t size, std::uint8_t folded[16]) {
    // Bytes in reverse order, so that the first byte is the top of the register.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i by_128 = _mm_set_epi64x(static_cast<long long>(MOVE_128_HIGH), static_cast<long long>(MOVE_128_LOW));
    const __m128i by_512 = _mm_set_epi64x(static_cast<long long>(MOVE_512_HIGH), static_cast<long long>(MOVE_512_LOW));
    // The CRC so far counts as added to the first two bytes.
    __m128i lane0 = _mm_xor_si128(load(data, reverse), _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
    __m128i lane1 = load(data + 16, reverse);
    __m128i lane2 = load(data + 32, reverse);
    __m128i lane3 = load(data + 48, reverse);
    std::size_t at = 64;
    for (; at + 64 <= size; at += 64) {
        lane0 = _mm_xor_si128(move(lane0, by_512), load(data + at, reverse));
        lane1 = _mm_xor_si128(move(lane1, by_512), load(data + at + 16, reverse));
        lane2 = _mm_xor_si128(move(lane2, by_512), load(data + at + 32, reverse));
        lane3 = _mm_xor_si128(move(lane3, by_512), load(data + at + 48, reverse));
    }
    __m128i all = _mm_xor_si128(move(lane0, by_128), lane1);
    all = _mm_xor_si128(move(all, by_128), lane2);
    all = _mm_xor_si128(move(all, by_128), lane3);
    for (; at < size; at += 16) all = _mm_xor_si128(move(all, by_128), load(data + at, reverse));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(all, reverse));
}

// Asked of the processor when a long run first comes, not at the start of every run
// (the compiler's own feature test would ask at start, and on a virtual machine each
// question is a trip to the host).
bool has_instructions() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0 && (c & bit_SSSE3) != 0;
    }();
    return has;
}

} // namespace

bool crc16_fold(std::uint16_t crc, const std::uint8_t* data, std::size_t size, std::uint8_t folded[16]) {
    if (size < 64 || size % 16 != 0 || !has_instructions()) return false;
    fold(crc, data, size, folded);
    return true;
}

#else

bool crc16_fold(std::uint16_t, const std::uint8_t*, std::size_t, std::uint8_t*) { return false; }

#endif

} // namespace kesp
