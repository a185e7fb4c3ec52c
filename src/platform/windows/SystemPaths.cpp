/*
 * Answers where the program and its temporary files live and how much disk space is left, and
 * creates uniquely named folders. ExecutablePath prefers an override, shared between threads under
 * a mutex, and otherwise gives the path that RealExecutablePath works out once and keeps.
 */
#include "platform/SystemPaths.h"

#include "platform/ErrorText.h"
#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/windows/Native.h"

#include <mutex>

namespace platform {

using namespace windows;

namespace {

std::mutex overrideMutex;
std::string executableOverride;

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

} // namespace

std::string TempPath() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // When the buffer is too small the call returns the size it needs, not the length written, so
    // the view below must not be built from it.
    if (length == 0 || length > MAX_PATH + 1) {
        return "C:/Windows/Temp/";
    }
    return WithTrailingSlash(ProgramPath(std::wstring_view(buffer, length)));
}

std::optional<std::string> CreatePrivateDirectory(const std::string& parent,
                                                  const std::string& prefix) {
    // A missing parent is made, with its own missing parents.
    if (!parent.empty() && !CreateDirectories(parent, 0700)) {
        return std::nullopt;
    }
    const auto folder = Folder::Open(parent.empty() ? std::string(".") : parent);
    if (!folder) {
        return std::nullopt;
    }
    const auto name = folder->CreateUniqueFolder(prefix);
    if (!name) {
        return std::nullopt;
    }
    // With no parent the folder is made in the current one and the bare name is returned, relative
    // to it. Parent "C:/t" and name "x1" give "C:/t/x1".
    return parent.empty() ? *name : WithTrailingSlash(parent) + *name;
}

const std::string& RealExecutablePath() {
    // Taken once, as it was at the start.
    static const std::string path = [] {
        std::wstring buffer(32768, L'\0');
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A path that does not fit is cut and the full buffer size returned, so length >= size
        // means truncation. The empty string is then kept for the life of the process.
        if (length == 0 || length >= buffer.size()) {
            return std::string();
        }
        buffer.resize(length);
        return ProgramPath(buffer);
    }();
    return path;
}

// Returns a copy, because the override may be changed by another thread once the lock is released.
std::string ExecutablePath() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex);
        if (!executableOverride.empty()) {
            return executableOverride;
        }
    }
    return RealExecutablePath();
}

// An empty path removes the override.
void OverrideExecutablePathForTesting(const std::string& path) {
    std::lock_guard<std::mutex> lock(overrideMutex);
    executableOverride = path;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    std::wstring wide = LongPath(path);
    if (!wide.empty() && wide.back() != L'\\') {
        wide += L'\\';
    }
    // The first result is what the calling user may still use, which a disk quota can make smaller
    // than the free space of the volume.
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) {
        FailLast();
        return std::nullopt;
    }
    return available.QuadPart;
}

} // namespace platform
