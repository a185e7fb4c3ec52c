#pragma once

// What every Windows file of the layer shares: text at the edge (UTF-8 inside,
// UTF-16 for the W calls, \\?\ paths), errors, times, identities and opens
// relative to a folder handle.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>
// The layer's own functions share these names; the W calls are named in full.
#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef FreeModule
#undef GetFileAttributes
#undef MoveFile
#undef RemoveDirectory
#undef ReplaceFile
#undef SetEnvironmentVariable

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"
#include "platform/UniqueHandle.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::windows {

// UTF-8 to UTF-16 and back; invalid UTF-8 gives an empty text.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A path for the W calls: separators as '\', made absolute, and prefixed
// with \\?\ (\\?\UNC\ for a share) so that no length limit or name
// rewriting applies.
std::wstring LongPath(const std::string& path);
// A path the system handed out, as the program writes paths: '/' between
// components and without the \\?\ prefix.
std::string ProgramPath(std::wstring_view path);

// Records error for LastErrorText() and returns false.
bool Fail(DWORD error);
inline bool FailLast() {
    return Fail(::GetLastError());
}

// Opens path itself (a reparse point as itself unless follow), folders too;
// invalid with the error recorded.
inline UniqueHandle OpenPath(const std::string& path, ACCESS_MASK access, bool follow = false,
                             DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             DWORD disposition = OPEN_EXISTING) {
    const std::wstring wide = LongPath(path);
    UniqueHandle handle(::CreateFileW(
        wide.c_str(), access, share, nullptr, disposition,
        FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
    if (!handle.valid()) {
        FailLast();
    }
    return handle;
}

// FILETIME (100 ns since 1601) to the program's time and back.
FileTime TimeOf(std::int64_t ticksSince1601);
std::int64_t TicksOf(const FileTime& time);

// How a name below a folder is opened; names are never followed through a
// reparse point (junction, symbolic link, mount point).
struct RelativeOpen {
    ACCESS_MASK access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    ULONG disposition = FILE_OPEN;
    ULONG options = 0; // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
    PSECURITY_DESCRIPTOR security = nullptr;
    bool overlapped = false; // for reads that complete later
};
// Opens name (one component; "." or "" is the folder itself) relative to
// folder. Invalid with the Win32 error recorded on failure; error receives it.
UniqueHandle OpenRelative(NativeHandle folder, const std::string& name, const RelativeOpen& how,
                          DWORD* error = nullptr);

// What the system tells of an open handle.
struct HandleFacts {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;
    std::uint64_t links = 0;
    FileTime modified;
    FileTime changed;
    FileIdentity identity;

    bool Directory() const {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !ReparsePoint();
    }
    bool ReparsePoint() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    bool Regular() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && !ReparsePoint(); }
};
std::optional<HandleFacts> FactsOf(NativeHandle handle);

// Who may do what with an open object (its handle needs READ_CONTROL).
struct Ownership {
    bool ownedByMe = false;
    bool othersMayWrite = true;
    bool ownerOnly = false;
};
std::optional<Ownership> OwnershipOf(NativeHandle handle);

// A security descriptor granting this user (and the system) full rights and
// no one else anything, not inherited from the parent.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity();
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// A random text of letters and digits for unique names.
std::string RandomName();

// Whether error is a sharing violation (another opener's share mode), which
// a scanner or indexer holding the file for a moment causes.
inline bool SharingViolation(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
// Calls attempt until it succeeds or fails with anything but a sharing
// violation, for at most about two seconds; its last error.
template <typename Attempt> DWORD RetryWhileShared(Attempt attempt) {
    DWORD error = ERROR_SUCCESS;
    for (int round = 0; round < 40; ++round) {
        error = attempt();
        if (!SharingViolation(error)) {
            return error;
        }
        ::Sleep(round < 10 ? 10 : 60);
    }
    return error;
}

} // namespace platform::windows
