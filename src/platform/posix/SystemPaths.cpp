/*
 * Answers where temporary files go, where the executable lies and how much space is free, and
 * makes private directories. ExecutablePath prefers the override, which a mutex guards, and
 * otherwise falls back on RealExecutablePath, which reads the link once per process.
 * CreatePrivateDirectory tries the parent as it is and makes it only when it turns out to be
 * missing.
 */
#include "platform/SystemPaths.h"

#include "platform/ErrorText.h"
#include "platform/FileOperations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

namespace {

std::mutex overrideMutex;
std::string executableOverride;

std::string WithTrailingSlash(std::string path) {
    // "/var/tmp" becomes "/var/tmp/", and an empty path becomes "/".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

std::string TempPath() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    // A relative TMPDIR would change its meaning with the working directory, so it is passed over
    // like an unset or empty one.
    if (fromEnvironment != nullptr && fromEnvironment[0] == '/') {
        return WithTrailingSlash(fromEnvironment);
    }
    return "/tmp/";
}

std::optional<std::string> CreatePrivateDirectory(const std::string& parent,
                                                  const std::string& prefix) {
    std::string pattern = parent.empty() ? prefix : WithTrailingSlash(parent) + prefix;
    pattern += "XXXXXX";
    // mkdtemp writes into its argument, so a clean copy with the six X is kept for the second try.
    const std::string fresh = pattern;
    if (::mkdtemp(pattern.data()) != nullptr) {
        return pattern;
    }
    // A missing parent is made, with its own missing parents, for this user only.
    if (errno != ENOENT || parent.empty()) {
        RecordError(errno);
        return std::nullopt;
    }
    if (!CreateDirectories(parent, 0700)) {
        return std::nullopt;
    }
    pattern = fresh;
    if (::mkdtemp(pattern.data()) == nullptr) {
        RecordError(errno);
        return std::nullopt;
    }
    return pattern;
}

const std::string& RealExecutablePath() {
    // Taken once: after the file is replaced or deleted (an upgrade, a rebuild)
    // /proc/self/exe names it "<path> (deleted)".
    static const std::string path = [] {
        char buffer[PATH_MAX];
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink cuts a long path without an error and adds no terminator. A result that fills
        // the buffer may have been cut, so it gives an empty string.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
            return std::string();
        }
        return std::string(buffer, static_cast<std::size_t>(length));
    }();
    return path;
}

std::string ExecutablePath() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (!executableOverride.empty()) {
            // The copy is made while the lock is held, so a later override cannot change the text
            // under the caller.
            return executableOverride;
        }
    }
    return RealExecutablePath();
}

void OverrideExecutablePathForTesting(const std::string& path) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    // An empty path lifts the override again.
    executableOverride = path;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0) {
        RecordError(errno);
        return std::nullopt;
    }
    // f_bavail leaves out blocks reserved for privileged users, and counts in units of f_frsize:
    // 1000 units of 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

} // namespace platform
