// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). The engine runs
// sixteen bytes a step through sliced tables built from the byte table, so
// that stored members are not held to one lookup per byte; on processors with
// a carry-less multiply, long runs are folded 64 bytes a step instead.
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "unzip/unzip_state.h"

namespace {

using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeTables() {
    SliceTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (int k = 1; k < 16; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    return t;
}

constexpr SliceTables kTables = MakeTables();

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t UnzipCrc32Bytewise(uint32_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        crc = kTables[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t UnzipCrc32Sliced(uint32_t crc, const uint8_t* p, size_t count) {
    const auto& t = kTables;
    while (count >= 16) {
        uint32_t a = Load32(p) ^ crc;
        uint32_t b = Load32(p + 4);
        uint32_t c = Load32(p + 8);
        uint32_t d = Load32(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        p += 16;
        count -= 16;
    }
    return UnzipCrc32Bytewise(crc, p, count);
}

#if defined(__x86_64__)

namespace {

// x^d modulo the generator (normal form, x^32 implied), as the 32 bits of
// its remainder with x^0 in bit 0.
constexpr uint32_t PowerModGenerator(int d) {
    uint32_t r = 1;
    for (int i = 0; i < d; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    return r;
}

// The multiplier that moves a 64-bit half d bits on, in the bit order of the
// reflected register (x^m at bit 63 - m); the product of two reflected
// halves comes out one bit up, which the x^(d - 1) makes good.
constexpr uint64_t FoldConstant(int d) {
    uint32_t r = PowerModGenerator(d - 1);
    uint64_t reflected = 0;
    for (int m = 0; m < 32; ++m)
        if (r >> m & 1) reflected |= uint64_t(1) << (63 - m);
    return reflected;
}

constexpr uint64_t kFold128 = FoldConstant(128);
constexpr uint64_t kFold192 = FoldConstant(192);
constexpr uint64_t kFold512 = FoldConstant(512);
constexpr uint64_t kFold576 = FoldConstant(576);

// The register holds 128 bits of the message, its low half the earlier
// bits; folding it d bits forward keeps its remainder.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i constants) {
    __m128i early = _mm_clmulepi64_si128(x, constants, 0x00);
    __m128i late = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(early, late);
}

__attribute__((target("pclmul,sse2"))) uint32_t FoldedCrc32(uint32_t crc, const uint8_t* p,
                                                            size_t count) {
    // Low lane: the earlier half goes 64 + d bits on; high lane: d bits.
    const __m128i by512 = _mm_set_epi64x(int64_t(kFold512), int64_t(kFold576));
    const __m128i by128 = _mm_set_epi64x(int64_t(kFold128), int64_t(kFold192));
    auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    // The register's start value enters as the first four bytes' complement.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    count -= 64;
    while (count >= 64) {
        x0 = _mm_xor_si128(Fold(x0, by512), load(p));
        x1 = _mm_xor_si128(Fold(x1, by512), load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, by512), load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, by512), load(p + 48));
        p += 64;
        count -= 64;
    }
    x1 = _mm_xor_si128(Fold(x0, by128), x1);
    x2 = _mm_xor_si128(Fold(x1, by128), x2);
    x3 = _mm_xor_si128(Fold(x2, by128), x3);
    while (count >= 16) {
        x3 = _mm_xor_si128(Fold(x3, by128), load(p));
        p += 16;
        count -= 16;
    }
    // Sixteen bytes with the remainder of everything so far, then the rest.
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
    return UnzipCrc32Sliced(UnzipCrc32Sliced(0, last, 16), p, count);
}

bool HasCarryLessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

} // namespace

uint32_t UnzipCrc32(uint32_t crc, const uint8_t* p, size_t count) {
    if (count >= 256 && HasCarryLessMultiply()) return FoldedCrc32(crc, p, count);
    return UnzipCrc32Sliced(crc, p, count);
}

#else

uint32_t UnzipCrc32(uint32_t crc, const uint8_t* p, size_t count) {
    return UnzipCrc32Sliced(crc, p, count);
}

#endif
