/*
 * Tells files from real folders by one attribute read per call; an invalid result is neither.
 */
#include "platform/FileAttributes.h"

namespace platform {

bool FileExists(const std::string& path) {
    FileAttributes attributes = GetFileAttributes(path);
    return attributes.valid && !attributes.directory;
}

bool DirectoryExists(const std::string& path) {
    FileAttributes attributes = GetFileAttributes(path);
    return attributes.valid && attributes.directory;
}

} // namespace platform
