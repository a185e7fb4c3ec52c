#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-16 an LZH header keeps of its entry's data (reflected 0xA001,
// starting at 0), eight bytes a step.
std::uint16_t LzhCrc16(std::uint16_t crc, const std::uint8_t* data, std::size_t size);
