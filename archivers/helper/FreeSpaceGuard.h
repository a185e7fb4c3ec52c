#pragma once

#include "../os/UniqueHandle.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Keeps reserves of free blocks and free inodes on the destination's file
// system, judged from the file system's own counts. Between two looks at
// them it keeps its own estimate, charging every file whole blocks and one
// block more for its folder entry and metadata, so that many tiny or empty
// files cannot slip under the reserve; it looks again before refusing,
// after every stretch of writing and every few thousand entries, so that
// other writers are noticed too. Safe to share between threads writing to
// the same destination.
class FreeSpaceGuard {
public:
    // The reserves as set; free_reserve::kScaled scales one to the file system.
    FreeSpaceGuard(NativeHandle folderFd, std::uint64_t reserveBytes, std::uint64_t reserveInodes);

    // Whether bytes more of blocks and inodes more can be taken and both
    // reserves still be left free.
    bool Fits(std::uint64_t bytes, std::uint64_t inodes);
    void Taken(std::uint64_t bytes, std::uint64_t inodes);
    // Fits and Taken at once, so that writers on other threads cannot count
    // on the same room; Done once the writing it was taken for is over (what
    // it used then shows in the file system's own counts).
    bool Take(std::uint64_t bytes, std::uint64_t inodes);
    void Done(std::uint64_t bytes, std::uint64_t inodes);

    // The bytes a file of size bytes takes: whole blocks.
    std::uint64_t Rounded(std::uint64_t size) const;
    // What one more file or folder takes besides its data.
    std::uint64_t EntryOverhead() const { return block_; }

    std::uint64_t ReserveBytes() const { return reserveBytes_; }
    std::uint64_t ReserveInodes() const { return reserveInodes_; }
    // Whether the last refusal was for want of inodes rather than blocks.
    bool InodesRanShort() const { return inodesShort_; }

private:
    void Refresh();
    bool FitsEstimate(std::uint64_t bytes, std::uint64_t inodes) const;
    bool FitsLocked(std::uint64_t bytes, std::uint64_t inodes);
    void TakenLocked(std::uint64_t bytes, std::uint64_t inodes);

    std::mutex mutex_;
    NativeHandle folderFd_;
    const std::uint64_t settingBytes_;
    const std::uint64_t settingInodes_;
    // As the file system's size makes them, from the first look at it on.
    std::atomic<std::uint64_t> reserveBytes_;
    std::atomic<std::uint64_t> reserveInodes_;
    std::atomic<std::uint64_t> block_ = 4096;
    // What may still be taken; negative once below a reserve.
    std::int64_t bytesLeft_ = 0;
    std::int64_t inodesLeft_ = 0;
    std::uint64_t bytesSinceRefresh_ = 0;
    std::uint64_t inodesSinceRefresh_ = 0;
    std::uint64_t bytesInFlight_ = 0; // taken, the writing not yet over
    std::uint64_t inodesInFlight_ = 0;
    std::atomic<bool> inodesShort_ = false;
};
