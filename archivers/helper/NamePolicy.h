#pragma once

#include <cstddef>
#include <limits>

// The rules an entry's path is made to follow. Posix: any bytes but '/' and
// NUL, names compared byte for byte. Windows: no device names, no trailing
// dots or spaces, none of < > : " | ? *, and names that differ only in case
// are one name. The host's rules always apply; a test may ask for Windows's
// on Linux to see what a Windows build would write.
enum class NamePolicy { Posix, Windows };

#ifdef _WIN32
inline constexpr NamePolicy kHostNamePolicy = NamePolicy::Windows;
#else
inline constexpr NamePolicy kHostNamePolicy = NamePolicy::Posix;
#endif

// How long one path component may be: POSIX file systems count bytes,
// Windows counts UTF-16 units.
struct ComponentLimit {
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    std::size_t utf16Units = std::numeric_limits<std::size_t>::max();
};

inline constexpr std::size_t kMaxComponentLength = 255;

// The limit under policy, with the host file system's own always kept: the
// Windows policy forced on Linux still writes names Linux takes.
constexpr ComponentLimit LimitFor(NamePolicy policy) {
    ComponentLimit limit;
    if (kHostNamePolicy == NamePolicy::Posix) {
        limit.bytes = kMaxComponentLength;
    }
    if (policy == NamePolicy::Windows) {
        limit.utf16Units = kMaxComponentLength;
    }
    return limit;
}
