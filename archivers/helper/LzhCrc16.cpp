/*
 * Computes a running CRC-16 with eight lookup tables built at compile time. The result of one call
 * can be passed as crc to the next, so data may come in pieces of any size.
 */
#include "LzhCrc16.h"

#include <array>
#include <cstring>

namespace {

using Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = static_cast<std::uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1);
        }
        tables[0][byte] = crc;
    }
    // Table k holds the CRC of a byte followed by k zero bytes: the value from table k - 1 is run
    // through one more zero byte.
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint16_t previous = tables[k - 1][byte];
            tables[k][byte] =
                static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

} // namespace

std::uint16_t LzhCrc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
    while (size >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data, 8); // little-endian, as the CRC is reflected
        // The old CRC reaches only the first two bytes. The first byte has seven after it in this
        // step, hence table 7; the last has none, hence table 0.
        word ^= crc;
        crc = static_cast<std::uint16_t>(
            kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^
            kTables[5][(word >> 16) & 0xFF] ^ kTables[4][(word >> 24) & 0xFF] ^
            kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
            kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56]);
        data += 8;
        size -= 8;
    }
    while (size-- > 0) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *data++) & 0xFF]);
    }
    return crc;
}
