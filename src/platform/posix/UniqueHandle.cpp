/*
 * Closes a POSIX descriptor, and returns false when close reports an error.
 */
#include "platform/UniqueHandle.h"

#include <unistd.h>

namespace platform {

bool CloseNativeHandle(NativeHandle handle) {
    return ::close(handle) == 0;
}

} // namespace platform
