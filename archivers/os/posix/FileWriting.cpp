/*
 * Writes scattered buffers completely to a file, however often the system takes only part of them,
 * and stamps modification times.
 */
#include "../FileWriting.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

bool WriteAllPieces(NativeHandle file, const iovec* pieces, std::size_t count) {
    // A few dozen at a time: writev takes at most IOV_MAX.
    constexpr std::size_t kAtOnce = 64;
    iovec batch[kAtOnce];
    while (count > 0) {
        const std::size_t taken = std::min(count, kAtOnce);
        // Copied because the loop below edits the entries after a partial write; the caller's
        // array stays as it was.
        std::copy(pieces, pieces + taken, batch);
        iovec* next = batch;
        std::size_t left = taken;
        while (left > 0) {
            ssize_t n = writev(file, next, static_cast<int>(left));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            // Past the pieces written whole; the one written in part keeps its rest.
            auto done = static_cast<std::size_t>(n);
            // Pieces of 10 and 20 bytes with 15 written: the first is passed, done drops to 5, and
            // the second continues at byte 5 with 15 left.
            while (left > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --left;
            }
            if (left > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        pieces += taken;
        count -= taken;
    }
    return true;
}

void SetModifiedTime(NativeHandle file, std::time_t mtime) {
    // A time of 0 leaves the file's time alone.
    if (mtime != 0) {
        timespec times[2] = {{0, UTIME_OMIT}, {}};
        times[1].tv_sec = mtime;
        futimens(file, times);
    }
}
