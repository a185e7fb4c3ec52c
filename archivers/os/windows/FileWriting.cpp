/*
 * Writes lists of buffers to a file handle and sets its modification time.
 */
#include "../FileWriting.h"

#include <windows.h>

#include <algorithm>

bool WriteAllPieces(NativeHandle file, const iovec* pieces, std::size_t count) {
    // One write per piece: Windows's gathered write wants page-aligned
    // buffers and an unbuffered handle.
    for (std::size_t i = 0; i < count; ++i) {
        const char* from = static_cast<const char*>(pieces[i].iov_base);
        std::size_t left = pieces[i].iov_len;
        while (left > 0) {
            // Large pieces go out in steps of at most 1 GiB, which fit a DWORD: 3 GiB takes at
            // least three writes.
            const auto want = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
            DWORD written = 0;
            if (!WriteFile(file, from, want, &written, nullptr) || written == 0) {
                return false;
            }
            from += written;
            left -= written;
        }
    }
    return true;
}

void SetModifiedTime(NativeHandle file, std::time_t mtime) {
    // Zero counts as no time given, and the file keeps the time it has.
    if (mtime == 0) {
        return;
    }
    // 100-nanosecond steps since 1601.
    constexpr long long kUnixEpoch = 116444736000000000LL;
    // An mtime of 1 becomes 116444736010000000 steps.
    const long long steps = static_cast<long long>(mtime) * 10000000LL + kUnixEpoch;
    // Times before 1601 come out negative and are skipped.
    if (steps < 0) {
        return;
    }
    FILETIME written{};
    written.dwLowDateTime = static_cast<DWORD>(steps);
    written.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(steps) >> 32);
    // The null arguments leave creation and access times alone; a failure is not reported.
    SetFileTime(file, nullptr, nullptr, &written);
}
