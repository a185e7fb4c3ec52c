/*
 * Gives a folder's identity with its modification and change times, and the wall clock in the same
 * nanoseconds so that the two can be compared.
 */
#include "platform/FolderStamp.h"

#include "platform/posix/StatFields.h"

#include <ctime>
#include <sys/stat.h>

namespace platform {

namespace {

std::int64_t Nanoseconds(const timespec& time) {
    // Widened before the product: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::optional<FolderStamp> FolderStampOf(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link to a folder gives the stamp of its target.
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return FolderStamp{IdentityOf(status), Nanoseconds(status.st_mtim),
                       Nanoseconds(status.st_ctim)};
}

std::int64_t WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

} // namespace platform
