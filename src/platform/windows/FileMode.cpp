#include "platform/FileMode.h"

#include "platform/windows/Native.h"

namespace platform {

// Whoever may read a file on Windows may run it: there is no bit to set.
bool MakeExecutable(const std::string& path) {
    return windows::OpenPath(path, FILE_READ_ATTRIBUTES, true).valid();
}

} // namespace platform
