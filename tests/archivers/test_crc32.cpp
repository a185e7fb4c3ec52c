// The zip CRC-32 taken with wide folding where the processor has it: the same
// value as a bit-by-bit computation for every length around the folding's
// edges, at every alignment, from any CRC so far, and continued piece by piece.

#include "Crc32.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <isa-l/crc.h>
#include <random>
#include <vector>

namespace {

std::uint32_t BitByBit(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

TEST(Crc32, SameAsBitByBitForEveryLengthAlignmentAndStart) {
    std::mt19937 random(7);
    std::vector<unsigned char> bytes((1u << 20) + 64);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    const std::size_t sizes[] = {0,   1,   15,  127, 128,  255,   256,     511,
                                 512, 513, 639, 640, 1000, 65553, 1u << 20};
    const std::uint32_t starts[] = {0, 0xFFFFFFFFu, 0x12345678u};
    for (std::size_t size : sizes) {
        for (std::size_t offset : {0, 1, 3, 17}) {
            for (std::uint32_t start : starts) {
                const unsigned char* data = bytes.data() + offset;
                SCOPED_TRACE(testing::Message()
                             << size << " bytes at " << offset << " from " << start);
                EXPECT_EQ(Crc32(start, data, size), BitByBit(start, data, size));
                EXPECT_EQ(Crc32(start, data, size), crc32_gzip_refl(start, data, size));
            }
        }
    }
    // Continued over pieces of every kind of length, as an entry's blocks come.
    std::uint32_t pieces = 0;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        pieces = Crc32(pieces, bytes.data() + at, size % 70000);
        at += size % 70000;
    }
    EXPECT_EQ(pieces, BitByBit(0, bytes.data(), at));
}

} // namespace
