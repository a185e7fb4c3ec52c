#include "Main/ArchiveFingerprint.h"

#include "platform/FileAttributes.h"

std::optional<Fingerprint> FingerprintOf(const std::string& path) {
    const platform::FileAttributes attributes = platform::GetFileAttributes(path);
    if (!attributes.valid || attributes.directory) {
        return std::nullopt;
    }
    return Fingerprint{attributes.size, attributes.modified};
}
