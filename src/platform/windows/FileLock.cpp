#include "platform/FileLock.h"

#include "platform/windows/Native.h"

namespace platform {

bool TryLockExclusive(const UniqueHandle& file) {
    // The whole range, as flock locks the whole file. On Windows the lock is
    // mandatory: others may not read or write the locked bytes either.
    OVERLAPPED at{};
    return ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                        MAXDWORD, MAXDWORD, &at) != 0;
}

} // namespace platform
