#pragma once

namespace platform {

// Takes an exclusive lock on an open file without waiting; false when another
// open file (of this or another process) holds it. The lock lasts until that
// descriptor is closed. Only those who ask for the lock are kept out.
bool TryLockExclusive(int fd);

} // namespace platform
