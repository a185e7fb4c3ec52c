#pragma once

#include <cstdint>

// Keeps a reserve of free space on the destination's file system: asks the
// file system again whenever its own estimate runs short and after every
// stretch of writing, so that other writers are noticed too.
class FreeSpaceGuard {
public:
    FreeSpaceGuard(int folderFd, std::uint64_t reserveBytes);

    // Whether bytes more can be written and still leave the reserve free.
    bool Fits(std::uint64_t bytes);
    void Written(std::uint64_t bytes);

    std::uint64_t Reserve() const { return reserve_; }

private:
    void Refresh();

    int folderFd_;
    std::uint64_t reserve_;
    std::int64_t budget_ = 0; // bytes that may still be written; negative when below the reserve
    std::uint64_t sinceRefresh_ = 0;
    bool known_ = false;
};
