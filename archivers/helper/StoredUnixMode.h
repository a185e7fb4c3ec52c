#pragma once

#include <cstdint>

// A Unix mode as archives store it (LZH's Unix extended header, the high
// half of a zip entry's external attributes): Unix's own octal layout
// whatever the host, so it is read with these values, never the host's
// S_IF* (Windows has none for links, sockets or pipes).
namespace stored_mode {

inline constexpr std::uint32_t kTypeMask = 0170000;
inline constexpr std::uint32_t kSocket = 0140000;
inline constexpr std::uint32_t kLink = 0120000;
inline constexpr std::uint32_t kRegular = 0100000;
inline constexpr std::uint32_t kBlock = 0060000;
inline constexpr std::uint32_t kFolder = 0040000;
inline constexpr std::uint32_t kCharacter = 0020000;
inline constexpr std::uint32_t kFifo = 0010000;

inline constexpr std::uint32_t TypeOf(std::uint32_t mode) {
    return mode & kTypeMask;
}

} // namespace stored_mode
