#include "FreeSpaceGuard.h"

#include <algorithm>
#include <limits>
#include <sys/statvfs.h>

namespace {

constexpr std::uint64_t kRefreshEvery = 64ull << 20;

} // namespace

FreeSpaceGuard::FreeSpaceGuard(int folderFd, std::uint64_t reserveBytes)
    : folderFd_(folderFd), reserve_(reserveBytes) {}

void FreeSpaceGuard::Refresh() {
    struct statvfs info {};
    sinceRefresh_ = 0;
    known_ = true;
    if (fstatvfs(folderFd_, &info) != 0) {
        // A file system that cannot tell its free space is not guarded.
        budget_ = std::numeric_limits<std::int64_t>::max();
        return;
    }
    std::uint64_t free = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    budget_ = free < reserve_ ? -1 : static_cast<std::int64_t>(std::min(free - reserve_, kMax));
}

bool FreeSpaceGuard::Fits(std::uint64_t bytes) {
    auto fits = [&] { return budget_ >= 0 && bytes <= static_cast<std::uint64_t>(budget_); };
    if (!known_ || sinceRefresh_ >= kRefreshEvery || !fits()) {
        Refresh();
    }
    return fits();
}

void FreeSpaceGuard::Written(std::uint64_t bytes) {
    sinceRefresh_ += bytes;
    if (budget_ != std::numeric_limits<std::int64_t>::max()) {
        budget_ -= static_cast<std::int64_t>(bytes);
    }
}
