/*
 * Creates folders and files below a destination by working from open folder handles, one name at a
 * time. OpenDestinationFolder resolves the only full path; its handle, or one from
 * OpenOrMakeFolderAt, is then the parent for the next step down. Names go through OneComponent and
 * then OpenRelative, which opens links themselves, so that callers can refuse or replace them.
 * Failures come back as a handle that was not set, with the cause in reason.
 */
#include "../FolderFiles.h"

#include "WideText.h"

#include <windows.h>
#include <winternl.h>

// From the driver kit's headers, which MinGW's winternl.h leaves out.
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif
#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_OPEN_IF
#define FILE_OPEN_IF 0x00000003
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef FILE_CREATED
// A result reported in the status block, not a disposition, although it shares its value with
// FILE_CREATE.
#define FILE_CREATED 0x00000002
#endif
#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040
#endif

namespace {

// The top bit makes these codes negative once cast, so they also count as failures in the status <
// 0 tests.
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

// The add rights let a folder handle serve as the parent of new entries; SYNCHRONIZE is required
// by the synchronous option OpenRelative sets.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE |
                                      FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_OPEN_REPARSE_POINT covers only the last component of a name. A name such as a\b would pass
// through a, following it if it were a link, so separators are refused, as are the dot names.
bool OneComponent(const std::wstring& name, std::string& reason) {
    if (name.empty() || name == L"." || name == L".." ||
        name.find_first_of(L"\\/") != std::wstring::npos) {
        reason = "the name is not a single component";
        return false;
    }
    return true;
}

// Translates to a Win32 error code first, the kind GetLastError gives elsewhere in this code.
std::string StatusText(NTSTATUS status) {
    return SystemErrorText(RtlNtStatusToDosError(status));
}

// NtCreateFile for name relative to folder: nothing is looked up above the
// folder, and with FILE_OPEN_REPARSE_POINT a reparse point (a symbolic link,
// a junction) is opened itself, never followed.
NTSTATUS OpenRelative(NativeHandle folder, const std::wstring& name, ACCESS_MASK access,
                      ULONG disposition, ULONG options, UniqueHandle& opened, ULONG_PTR* result) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    // Length counts bytes, not characters: a name of three UTF-16 units gives 6.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    // Passing folder as the root makes the name relative to it; names differing only in case are
    // matched as the same entry.
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(
        &handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll, disposition,
        options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // On failure neither opened nor result is touched.
    if (status >= 0) {
        opened.Reset(handle);
        if (result != nullptr) {
            *result = io.Information;
        }
    }
    return status;
}

// A failed query counts as a reparse point, so OpenOrMakeFolderAt refuses a folder it cannot
// check.
bool IsReparsePoint(NativeHandle handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

UniqueHandle OpenDestinationFolder(const std::string& path, std::string& reason) {
    // In a path like \\?\C:\a\b, index 7 is the a, so the first separator found is the one after
    // it and \\?\C:\a is the first folder made.
    const std::wstring full = WidePath(path);
    // Each missing folder on the way, from the first below the prefix and drive.
    for (std::size_t separator = full.find(L'\\', 7); separator != std::wstring::npos;
         separator = full.find(L'\\', separator + 1)) {
        // Failures are ignored because the folder often exists already; a path that really is
        // unusable shows when it is opened below.
        CreateDirectoryW(full.substr(0, separator).c_str(), nullptr);
    }
    CreateDirectoryW(full.c_str(), nullptr);
    // Backup semantics are needed to open a folder at all. Unlike the names below it, the
    // destination itself may be a link, which is followed.
    UniqueHandle root(CreateFileW(full.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!root.Valid()) {
        reason = SystemErrorText(GetLastError());
    }
    return root;
}

// The copy has its own lifetime: closing either handle leaves the other usable.
UniqueHandle ShareFolder(NativeHandle folder, std::string& reason) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), folder, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        reason = SystemErrorText(GetLastError());
    }
    return UniqueHandle(copy);
}

UniqueHandle OpenOrMakeFolderAt(NativeHandle parent, const std::string& name, bool& made,
                                std::string& reason) {
    made = false;
    const std::wstring wide = WideFromUtf8(name);
    UniqueHandle folder;
    if (!OneComponent(wide, reason)) {
        return folder;
    }
    ULONG_PTR result = 0;
    // Opening and creating are a single call, so nothing can take the name between a check and the
    // creation.
    const NTSTATUS status = OpenRelative(parent, wide, kFolderAccess, FILE_OPEN_IF,
                                         FILE_DIRECTORY_FILE, folder, &result);
    // An existing link can open successfully, hence the second test; its handle is closed before
    // the refusal is returned.
    if (status == kNotADirectory || (status >= 0 && IsReparsePoint(folder.Get()))) {
        folder.Reset();
        reason = "a file or link of that name is in the way";
        return folder;
    }
    if (status < 0) {
        reason = StatusText(status);
        return folder;
    }
    made = result == FILE_CREATED;
    return folder;
}

NewFileAt CreateFileAt(NativeHandle folder, const std::string& name, unsigned /*mode*/,
                       bool replace, std::string& reason) {
    // Permissions come from the folder's inherited ACL, as Windows gives them.
    constexpr ACCESS_MASK kFileAccess =
        FILE_GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE | SYNCHRONIZE;
    NewFileAt file;
    const std::wstring wide = WideFromUtf8(name);
    if (!OneComponent(wide, reason)) {
        return file;
    }
    // FILE_CREATE fails if the name is taken, so an existing file is never opened for writing; the
    // collision is sorted out below.
    NTSTATUS status = OpenRelative(folder, wide, kFileAccess, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                                   file.file, nullptr);
    if (status == kNameCollision) {
        // What is there, opened itself (a link is not followed), then removed.
        UniqueHandle existing;
        // With no type option, this opens a file, a folder or a link alike, and the checks that
        // follow tell them apart.
        const NTSTATUS opened =
            OpenRelative(folder, wide, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_OPEN, 0,
                         existing, nullptr);
        FILE_STANDARD_INFO standard{};
        if (opened >= 0 && GetFileInformationByHandleEx(existing.Get(), FileStandardInfo, &standard,
                                                        sizeof standard)) {
            // A junction or a link to a folder also reports Directory, but it is treated like a
            // file and can be replaced.
            if (standard.Directory && !IsReparsePoint(existing.Get())) {
                reason = "a folder of that name exists";
                return file;
            }
            if (!replace) {
                file.inUse = true;
                reason = "a file of that name exists";
                return file;
            }
            // Only marks the entry for deletion. If marking fails, status still holds the
            // collision, which becomes the reason at the end.
            FILE_DISPOSITION_INFO remove{TRUE};
            if (SetFileInformationByHandle(existing.Get(), FileDispositionInfo, &remove,
                                           sizeof remove)) {
                existing.Reset(); // the name goes with the last handle
                file.replacedSize = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
                // Again FILE_CREATE: if something else has taken the name meanwhile, this fails
                // rather than opening it.
                status = OpenRelative(folder, wide, kFileAccess, FILE_CREATE,
                                      FILE_NON_DIRECTORY_FILE, file.file, nullptr);
            }
        }
    }
    if (status == kIsADirectory) {
        reason = "a folder of that name exists";
    } else if (status < 0 && reason.empty()) {
        reason = StatusText(status);
    }
    return file;
}

// The answer is fixed, in line with CreateFileAt leaving permissions to inheritance.
bool FolderHandsDownPermissions(NativeHandle /*folder*/) {
    return true;
}
