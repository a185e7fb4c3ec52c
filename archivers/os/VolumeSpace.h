#pragma once

#include "UniqueHandle.h"

#include <cstdint>

// What the volume a folder lies on holds and has free, as far as its owner
// may use it.
struct VolumeSpace {
    std::uint64_t block = 0; // allocation unit in bytes
    std::uint64_t totalBlocks = 0;
    std::uint64_t freeBlocks = 0;  // for this user (quota and reserved blocks off)
    std::uint64_t totalInodes = 0; // 0: the file system has no fixed number (NTFS, btrfs)
    std::uint64_t freeInodes = 0;
};

// False when the volume cannot tell.
bool QueryVolumeSpace(NativeHandle folder, VolumeSpace& space);
