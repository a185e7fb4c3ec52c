#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 a zip keeps of an entry (the gzip polynomial), continued from
// crc over size bytes at data: Crc32(0, ...) begins one. Where the processor
// multiplies carry-less on 256-bit registers (AVX2 with VPCLMULQDQ), long
// runs are folded 128 bytes at a time, twice as fast as ISA-L's 128-bit
// folding; elsewhere ISA-L computes it all.
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size);
