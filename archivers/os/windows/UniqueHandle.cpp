/*
 * Closes a native handle, treating null and INVALID_HANDLE_VALUE as nothing to close.
 */
#include "../UniqueHandle.h"

#include <windows.h>

void CloseNativeHandle(NativeHandle handle) noexcept {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}
