#include "FreeSpaceGuard.h"

#include "../FreeReserve.h"
#include "../os/VolumeSpace.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t kRefreshBytes = 64ull << 20;
constexpr std::uint64_t kRefreshInodes = 4096;
constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

// What is left above the reserve; -1 when already below it.
std::int64_t Above(std::uint64_t free, std::uint64_t reserve) {
    if (free < reserve) {
        return -1;
    }
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(free - reserve, static_cast<std::uint64_t>(kUnlimited)));
}

void Subtract(std::int64_t& left, std::uint64_t amount) {
    if (left != kUnlimited) {
        left -= static_cast<std::int64_t>(
            std::min<std::uint64_t>(amount, static_cast<std::uint64_t>(kUnlimited)));
    }
}

} // namespace

FreeSpaceGuard::FreeSpaceGuard(int folderFd, std::uint64_t reserveBytes,
                               std::uint64_t reserveInodes)
    : folderFd_(folderFd), settingBytes_(reserveBytes), settingInodes_(reserveInodes),
      reserveBytes_(reserveBytes), reserveInodes_(reserveInodes) {
    Refresh();
}

void FreeSpaceGuard::Refresh() {
    bytesSinceRefresh_ = 0;
    inodesSinceRefresh_ = 0;
    VolumeSpace info;
    if (!QueryVolumeSpace(folderFd_, info)) {
        // A file system that cannot tell its free space is not guarded.
        bytesLeft_ = kUnlimited;
        inodesLeft_ = kUnlimited;
        return;
    }
    block_ = info.block;
    reserveBytes_ = free_reserve::BytesOn(settingBytes_, info.totalBlocks * block_);
    reserveInodes_ = free_reserve::InodesOn(settingInodes_, reserveBytes_, info.totalInodes);
    bytesLeft_ = Above(info.freeBlocks * block_, reserveBytes_);
    // A file system without a fixed number of inodes (btrfs, tmpfs without a
    // limit) reports none at all.
    inodesLeft_ = info.totalInodes == 0 ? kUnlimited : Above(info.freeInodes, reserveInodes_);
    // Taken by writers on other threads and not yet in the counts.
    Subtract(bytesLeft_, bytesInFlight_);
    Subtract(inodesLeft_, inodesInFlight_);
}

bool FreeSpaceGuard::FitsEstimate(std::uint64_t bytes, std::uint64_t inodes) const {
    return bytesLeft_ >= 0 && inodesLeft_ >= 0 && bytes <= static_cast<std::uint64_t>(bytesLeft_) &&
           inodes <= static_cast<std::uint64_t>(inodesLeft_);
}

bool FreeSpaceGuard::Fits(std::uint64_t bytes, std::uint64_t inodes) {
    std::lock_guard lock(mutex_);
    return FitsLocked(bytes, inodes);
}

void FreeSpaceGuard::Taken(std::uint64_t bytes, std::uint64_t inodes) {
    std::lock_guard lock(mutex_);
    TakenLocked(bytes, inodes);
}

bool FreeSpaceGuard::Take(std::uint64_t bytes, std::uint64_t inodes) {
    std::lock_guard lock(mutex_);
    if (!FitsLocked(bytes, inodes)) {
        return false;
    }
    TakenLocked(bytes, inodes);
    bytesInFlight_ += bytes;
    inodesInFlight_ += inodes;
    return true;
}

void FreeSpaceGuard::Done(std::uint64_t bytes, std::uint64_t inodes) {
    std::lock_guard lock(mutex_);
    // What was used now shows in the file system's counts; what was not is
    // found again at the next look.
    bytesInFlight_ -= std::min(bytes, bytesInFlight_);
    inodesInFlight_ -= std::min(inodes, inodesInFlight_);
}

bool FreeSpaceGuard::FitsLocked(std::uint64_t bytes, std::uint64_t inodes) {
    if (bytesSinceRefresh_ >= kRefreshBytes || inodesSinceRefresh_ >= kRefreshInodes ||
        !FitsEstimate(bytes, inodes)) {
        Refresh();
    }
    if (FitsEstimate(bytes, inodes)) {
        return true;
    }
    inodesShort_ = inodesLeft_ < 0 || inodes > static_cast<std::uint64_t>(inodesLeft_);
    return false;
}

void FreeSpaceGuard::TakenLocked(std::uint64_t bytes, std::uint64_t inodes) {
    bytesSinceRefresh_ += bytes;
    inodesSinceRefresh_ += inodes;
    Subtract(bytesLeft_, bytes);
    Subtract(inodesLeft_, inodes);
}

std::uint64_t FreeSpaceGuard::Rounded(std::uint64_t size) const {
    const std::uint64_t block = block_;
    return (size + block - 1) / block * block;
}
