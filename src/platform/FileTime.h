#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// A file's time as the system keeps it: seconds since 1970-01-01 UTC and the
// nanoseconds within that second (0 to 999,999,999). A system with a coarser
// clock leaves the finer digits zero.
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;

    auto operator<=>(const FileTime&) const = default;
};

// Nanoseconds since 1970-01-01 UTC.
inline std::int64_t NanosecondsOf(const FileTime& time) {
    return time.seconds * 1000000000 + time.nanoseconds;
}

} // namespace platform
