/*
 * Tries for an exclusive flock without waiting; false when it is held elsewhere or the call fails.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <sys/file.h>

namespace platform {

bool TryLockExclusive(const UniqueHandle& file) {
    int result = 0;
    do {
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace platform
