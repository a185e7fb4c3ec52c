#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

// The free room a disk keeps while archives are unpacked onto it and their
// files placed. Unless a setting names a figure, it scales to the file
// system, as file systems keep blocks back for their owner: the smaller of
// 256 MiB and 5 % of its size, and one inode per 16 KiB of that (at most 5 %
// of its inodes). A fixed 256 MiB left a small disk or stick unable to take
// even a tiny archive.
namespace free_reserve {

// The setting that asks for the scaled reserve (no variable set).
inline constexpr std::uint64_t kScaled = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t kLargestBytes = 256ull << 20;
inline constexpr std::uint64_t kPercent = 5;
inline constexpr std::uint64_t kBytesPerInode = 16 * 1024;

inline std::uint64_t BytesOn(std::uint64_t setting, std::uint64_t fileSystemBytes) {
    if (setting != kScaled) {
        return setting;
    }
    return std::min(kLargestBytes, fileSystemBytes / 100 * kPercent);
}

// fileSystemInodes is 0 where the file system has no fixed number of them.
inline std::uint64_t InodesOn(std::uint64_t setting, std::uint64_t reserveBytes,
                              std::uint64_t fileSystemInodes) {
    if (setting != kScaled) {
        return setting;
    }
    const std::uint64_t byRatio = reserveBytes / kBytesPerInode;
    return fileSystemInodes == 0 ? byRatio : std::min(byRatio, fileSystemInodes / 100 * kPercent);
}

// A size as people read it: "256 MiB", "12.8 MiB", "900 KiB", "512 bytes".
inline std::string HumanBytes(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    const double tenths = static_cast<double>(static_cast<std::uint64_t>(value * 10 + 0.5)) / 10;
    if (tenths == static_cast<double>(static_cast<std::uint64_t>(tenths))) {
        std::snprintf(text, sizeof text, "%.0f %s", tenths, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", tenths, kUnits[unit]);
    }
    return text;
}

} // namespace free_reserve
