/*
 * Reduces an existing folder to its identity and its modification and change times, and reads the
 * wall clock through the same TimeOf conversion, so both count nanoseconds from 1970.
 */
#include "platform/FolderStamp.h"

#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

std::optional<FolderStamp> FolderStampOf(const std::string& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // Passing true follows a junction or link, so the stamp describes its target.
    const UniqueHandle folder = OpenPath(path, FILE_READ_ATTRIBUTES, true);
    const auto facts = folder.valid() ? FactsOf(folder.get()) : std::nullopt;
    if (!facts || (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return FolderStamp{facts->identity, NanosecondsOf(facts->modified),
                       NanosecondsOf(facts->changed)};
}

std::int64_t WallClockNs() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
    return NanosecondsOf(TimeOf(ticks));
}

} // namespace platform
