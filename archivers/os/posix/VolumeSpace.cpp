/*
 * Reports a volume's block size and its total and free blocks and inodes.
 */
#include "../VolumeSpace.h"

#include <sys/statvfs.h>

bool QueryVolumeSpace(NativeHandle folder, VolumeSpace& space) {
    struct statvfs info {};
    if (fstatvfs(folder, &info) != 0) {
        return false;
    }
    // Block counts are in units of f_frsize. The free figures below are those open to unprivileged
    // users.
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    space.block = unit != 0 ? unit : 4096;
    space.totalBlocks = static_cast<std::uint64_t>(info.f_blocks);
    space.freeBlocks = static_cast<std::uint64_t>(info.f_bavail);
    space.totalInodes = static_cast<std::uint64_t>(info.f_files);
    space.freeInodes = static_cast<std::uint64_t>(info.f_favail);
    return true;
}
