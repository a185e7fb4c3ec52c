/*
 * Closes a native handle and returns whether Windows accepted the close.
 */
#include "platform/UniqueHandle.h"

#include "platform/windows/Native.h"

namespace platform {

bool CloseNativeHandle(NativeHandle handle) {
    return ::CloseHandle(handle) != 0;
}

} // namespace platform
