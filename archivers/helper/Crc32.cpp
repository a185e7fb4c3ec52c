#include "Crc32.h"

#include <immintrin.h>
#include <isa-l/crc.h>

namespace {

// x^e modulo the CRC's polynomial, bit-reflected and shifted left by one:
// the form a fold multiplies a lane's halves with.
constexpr std::uint64_t FoldConstant(unsigned e) {
    std::uint64_t r = 1;
    for (unsigned i = 0; i < e; ++i) {
        r <<= 1;
        if ((r & (1ull << 32)) != 0) {
            r ^= 0x104C11DB7ull;
        }
    }
    std::uint64_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if ((r & (1ull << bit)) != 0) {
            reflected |= 1ull << (31 - bit);
        }
    }
    return reflected << 1;
}

// Four 256-bit registers hold 128 bytes: each 16-byte lane is folded onto
// the lane 128 bytes (1,024 bits) further on.
constexpr std::uint64_t kFoldLow = FoldConstant(1024 + 32);
constexpr std::uint64_t kFoldHigh = FoldConstant(1024 - 32);
constexpr std::size_t kStride = 128;
// Below this, setting up the registers costs more than the folding saves.
constexpr std::size_t kWorthFolding = 512;

#define AUTOUNPACK_WIDE __attribute__((target("avx2,pclmul,vpclmulqdq")))

AUTOUNPACK_WIDE inline __m256i Load(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

AUTOUNPACK_WIDE inline __m256i Fold(__m256i lanes, __m256i constants, const unsigned char* next) {
    const __m256i low = _mm256_clmulepi64_epi128(lanes, constants, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lanes, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), Load(next));
}

AUTOUNPACK_WIDE std::uint32_t FoldWide(std::uint32_t crc, const unsigned char* data,
                                       std::size_t size) {
    const __m256i constants =
        _mm256_set_epi64x(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow),
                          static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
    // The CRC so far enters complemented into the first four bytes, as ISA-L takes it.
    __m256i x0 =
        _mm256_xor_si256(Load(data), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, static_cast<int>(~crc)));
    __m256i x1 = Load(data + 32);
    __m256i x2 = Load(data + 64);
    __m256i x3 = Load(data + 96);
    data += kStride;
    size -= kStride;
    for (; size >= kStride; data += kStride, size -= kStride) {
        x0 = Fold(x0, constants, data);
        x1 = Fold(x1, constants, data + 32);
        x2 = Fold(x2, constants, data + 64);
        x3 = Fold(x3, constants, data + 96);
    }
    // The folded 128 bytes leave the remainder of everything read so far:
    // as a message of their own, from a zero start, they give the same CRC.
    alignas(32) unsigned char folded[kStride];
    _mm256_store_si256(reinterpret_cast<__m256i*>(folded), x0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(folded + 32), x1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(folded + 64), x2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(folded + 96), x3);
    return crc32_gzip_refl(crc32_gzip_refl(0xFFFFFFFFu, folded, kStride), data, size);
}

#undef AUTOUNPACK_WIDE

bool WideFolding() {
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                             __builtin_cpu_supports("vpclmulqdq");
    return wide;
}

} // namespace

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    if (size >= kWorthFolding && WideFolding()) {
        return FoldWide(crc, data, size);
    }
    return crc32_gzip_refl(crc, data, size);
}
