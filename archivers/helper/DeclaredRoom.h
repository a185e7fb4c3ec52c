#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What an archive says its entries take, read from its headers alone, before
// anything is decoded. Nothing when the headers cannot be read that way (the
// decoder then says what is wrong).
struct DeclaredContent {
    std::uint64_t bytes = 0; // the sum of the declared sizes
    std::uint64_t entries = 0;
};

// Also told to the program as what the unpacking's progress is measured against.
std::optional<DeclaredContent> DeclaredContentOf(const std::string& kind,
                                                 const std::string& archive);

// Why the declared content cannot be unpacked from the archive into the
// destination and then placed beside the archive without the free blocks or
// free inodes of either disk falling below their reserve; empty when it fits
// (or when a disk cannot tell its free space). Declared sizes can lie: this
// only refuses early what cannot fit, and writing is still guarded.
std::string DeclaredRoomShortfall(const DeclaredContent& content, const std::string& archive,
                                  int destinationFd, std::uint64_t reserveBytes,
                                  std::uint64_t reserveInodes);
