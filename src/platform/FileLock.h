#pragma once

#include "platform/UniqueHandle.h"

namespace platform {

// Takes an exclusive lock on an open file without waiting; false when another
// open file (of this or another process) holds it. The lock lasts until that
// handle is closed. Only those who ask for the lock are kept out.
bool TryLockExclusive(const UniqueHandle& file);

} // namespace platform
