/*
 * Adds execute permission for those who may already read the file.
 */
#include "platform/FileMode.h"

#include "platform/ErrorText.h"

#include <cerrno>
#include <sys/stat.h>

namespace platform {

bool MakeExecutable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        RecordError(errno);
        return false;
    }
    const mode_t mode = status.st_mode & 07777;
    // Shifted right by two, read bits become execute bits: 0640 yields 0440, then 0110, so 0750 is
    // set.
    const mode_t readBits = mode & (S_IRUSR | S_IRGRP | S_IROTH);
    if (::chmod(path.c_str(), mode | (readBits >> 2)) != 0) {
        RecordError(errno);
        return false;
    }
    return true;
}

} // namespace platform
