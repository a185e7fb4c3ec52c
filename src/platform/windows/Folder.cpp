#include "platform/Folder.h"

#include "platform/DirectoryEnumeration.h"
#include "platform/ErrorText.h"
#include "platform/FileCopy.h"
#include "platform/HandleReference.h"
#include "platform/windows/Native.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

using namespace windows;

namespace {

// Enough to list, watch and find names below; others may rename or delete
// the folder and its entries meanwhile, as on Linux.
constexpr ACCESS_MASK kFolderRights =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

RelativeOpen FolderOpen() {
    RelativeOpen how;
    how.access = kFolderRights;
    how.options = FILE_DIRECTORY_FILE;
    return how;
}

// A reparse point below a folder is never entered, not even a junction.
UniqueHandle OpenRealFolder(NativeHandle parent, const std::string& name, ACCESS_MASK access) {
    RelativeOpen how = FolderOpen();
    how.access = access;
    UniqueHandle folder = OpenRelative(parent, name, how);
    if (!folder.valid()) {
        return folder;
    }
    const auto facts = FactsOf(folder.get());
    if (!facts || facts->ReparsePoint()) {
        Fail(ERROR_DIRECTORY);
        return UniqueHandle();
    }
    return folder;
}

// Renames the open file to newName in folder `to`, never replacing: the
// system refuses an existing name with ERROR_ALREADY_EXISTS.
DWORD RenameHandle(NativeHandle file, NativeHandle to, const std::string& newName) {
    const std::wstring wide = Wide(newName);
    if (wide.empty() || wide.find_first_of(L"\\/:") != std::wstring::npos || newName == "." ||
        newName == "..") {
        return ERROR_INVALID_NAME;
    }
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = to;
    info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.data(), info->FileNameLength);
    // Straight to the system: the Win32 wrapper of some versions (Wine's)
    // takes the name for a path of the current folder and drops the root.
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtSetInformationFile(
        file, &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (result < 0) {
        const DWORD error = ::RtlNtStatusToDosError(result);
        return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
    }
    return ERROR_SUCCESS;
}

// Opens name in folder for renaming or deleting, through a sharing violation
// that a scanner or indexer causes for a moment.
UniqueHandle OpenForDelete(NativeHandle folder, const std::string& name, ULONG options,
                           DWORD& error) {
    RelativeOpen how;
    how.access = DELETE | FILE_READ_ATTRIBUTES;
    how.options = options;
    UniqueHandle handle;
    error = RetryWhileShared([&] {
        DWORD code = ERROR_SUCCESS;
        handle = OpenRelative(folder, name, how, &code);
        return code;
    });
    return handle;
}

DWORD RenameWithoutReplacing(NativeHandle fromFolder, const std::string& from,
                             NativeHandle toFolder, const std::string& to) {
    DWORD error = ERROR_SUCCESS;
    UniqueHandle file = OpenForDelete(fromFolder, from, 0, error);
    if (!file.valid()) {
        return error;
    }
    return RetryWhileShared([&] { return RenameHandle(file.get(), toFolder, to); });
}

bool DeleteBelow(NativeHandle folder, const std::string& name, bool isFolder) {
    DWORD error = ERROR_SUCCESS;
    UniqueHandle handle = OpenForDelete(
        folder, name, isFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE, error);
    if (!handle.valid()) {
        return Fail(error == ERROR_DIRECTORY && !isFolder ? ERROR_ACCESS_DENIED : error);
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition)) {
        return FailLast();
    }
    return true;
}

// Gives the owner full rights to the open object (which has WRITE_DAC).
bool GrantOwnerFullRights(NativeHandle handle) {
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                    nullptr, &old, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    EXPLICIT_ACCESSW entry{};
    wchar_t owner[] = L"CREATOR OWNER";
    ::BuildExplicitAccessWithNameW(&entry, owner, GENERIC_ALL, GRANT_ACCESS,
                                   SUB_CONTAINERS_AND_OBJECTS_INHERIT);
    // The entry for the owner itself, not for the inherited placeholder.
    HANDLE token = nullptr;
    std::vector<unsigned char> user;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        user.resize(size);
        if (size == 0 || !::GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
            user.clear();
        }
        ::CloseHandle(token);
    }
    if (user.empty()) {
        ::LocalFree(descriptor);
        return Fail(ERROR_NO_TOKEN);
    }
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName =
        static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    PACL updated = nullptr;
    error = ::SetEntriesInAclW(1, &entry, old, &updated);
    ::LocalFree(descriptor);
    if (error != ERROR_SUCCESS) {
        return Fail(error);
    }
    error = ::SetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              updated, nullptr);
    ::LocalFree(updated);
    return error == ERROR_SUCCESS || Fail(error);
}

// Writes an open object's buffers; a folder's need a handle with write rights.
bool FlushBelow(NativeHandle folder, const std::string& name, ULONG options) {
    RelativeOpen how;
    how.access = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES;
    how.options = options;
    DWORD error = ERROR_SUCCESS;
    UniqueHandle handle;
    error = RetryWhileShared([&] {
        DWORD code = ERROR_SUCCESS;
        handle = OpenRelative(folder, name, how, &code);
        return code;
    });
    if (!handle.valid()) {
        return Fail(error);
    }
    return ::FlushFileBuffers(handle.get()) || FailLast();
}

} // namespace

std::optional<Folder> Folder::Open(const std::string& path) {
    // A reference to a folder this process holds open reaches that folder.
    if (const auto referenced = ParseHandleReference(path);
        referenced && referenced->process == static_cast<long>(::GetCurrentProcessId())) {
        UniqueHandle again = OpenRealFolder(referenced->handle, "", kFolderRights);
        if (!again.valid()) {
            return std::nullopt;
        }
        Folder folder(NoHandle());
        folder.handle_ = std::move(again);
        return folder;
    }
    // The path itself may be a link (the folder the user chose); it is followed.
    const std::wstring wide = LongPath(path.empty() ? std::string("/") : path);
    HANDLE handle = ::CreateFileW(wide.c_str(), kFolderRights | SYNCHRONIZE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FailLast();
        return std::nullopt;
    }
    Folder folder(handle);
    const auto facts = FactsOf(handle);
    if (!facts || (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Fail(ERROR_DIRECTORY);
        return std::nullopt;
    }
    return folder;
}

std::optional<Folder> Folder::OpenChild(const std::string& name) const {
    UniqueHandle child = OpenRealFolder(handle_.get(), name, kFolderRights);
    if (!child.valid()) {
        return std::nullopt;
    }
    Folder folder(NoHandle());
    folder.handle_ = std::move(child);
    return folder;
}

bool Folder::Enumerate(const std::function<bool(const DirectoryEntry&)>& visit) const {
    return EnumerateDirectoryAt(handle_, visit);
}

std::optional<std::vector<DirectoryEntry>> Folder::ReadEntries() const {
    std::vector<DirectoryEntry> entries;
    if (!Enumerate([&entries](const DirectoryEntry& entry) {
            entries.push_back(entry);
            return true;
        })) {
        return std::nullopt;
    }
    return entries;
}

std::optional<Folder::EntryStatus> Folder::Status(const std::string& name) const {
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    DWORD error = ERROR_SUCCESS;
    UniqueHandle entry = OpenRelative(handle_.get(), name, how, &error);
    if (!entry.valid() && error == ERROR_ACCESS_DENIED) {
        // Who owns it is then unknown, and so not this user.
        how.access = FILE_READ_ATTRIBUTES;
        entry = OpenRelative(handle_.get(), name, how);
    }
    if (!entry.valid()) {
        return std::nullopt;
    }
    const auto facts = FactsOf(entry.get());
    if (!facts) {
        return std::nullopt;
    }
    const auto ownership = OwnershipOf(entry.get());
    return EntryStatus{facts->Directory(),
                       facts->Regular(),
                       facts->size,
                       facts->allocated / 512,
                       ownership && ownership->ownedByMe,
                       facts->modified};
}

bool Folder::Exists(const std::string& name) const {
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES;
    DWORD error = ERROR_SUCCESS;
    UniqueHandle entry = OpenRelative(handle_.get(), name, how, &error);
    // A file held without sharing is there all the same.
    return entry.valid() || SharingViolation(error) || error == ERROR_ACCESS_DENIED;
}

bool Folder::Holds(const std::string& name, const UniqueHandle& file) const {
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES;
    UniqueHandle entry = OpenRelative(handle_.get(), name, how);
    if (!entry.valid()) {
        return false;
    }
    const auto named = FactsOf(entry.get());
    const auto open = FactsOf(file.get());
    if (!named || !open) {
        return false;
    }
    if (named->identity != open->identity) {
        return Fail(ERROR_FILE_INVALID);
    }
    return true;
}

bool Folder::MoveFile(const std::string& name, const Folder& to, const std::string& toName,
                      const std::string& tempName) const {
    const DWORD error = RenameWithoutReplacing(handle_.get(), name, to.handle().get(), toName);
    if (error != ERROR_NOT_SAME_DEVICE) {
        return error == ERROR_SUCCESS || Fail(error);
    }
    if (!CopyToNewFileAt(*this, name, to, tempName)) {
        return false;
    }
    if (const DWORD renameError =
            RenameWithoutReplacing(to.handle().get(), tempName, to.handle().get(), toName);
        renameError != ERROR_SUCCESS) {
        DeleteBelow(to.handle().get(), tempName, false);
        return Fail(renameError);
    }
    // A source that stays would leave the file twice; the move then fails as a whole.
    if (!DeleteBelow(handle_.get(), name, false)) {
        const DWORD deleteError = ::GetLastError();
        DeleteBelow(to.handle().get(), toName, false);
        return Fail(deleteError);
    }
    return true;
}

bool Folder::RenameNoReplace(const std::string& name, const std::string& newName) const {
    const DWORD error = RenameWithoutReplacing(handle_.get(), name, handle_.get(), newName);
    return error == ERROR_SUCCESS || Fail(error);
}

bool Folder::RenameNoReplaceTo(const std::string& name, const Folder& to,
                               const std::string& newName) const {
    const DWORD error = RenameWithoutReplacing(handle_.get(), name, to.handle().get(), newName);
    return error == ERROR_SUCCESS || Fail(error);
}

bool Folder::DeleteFile(const std::string& name) const {
    return DeleteBelow(handle_.get(), name, false);
}

bool Folder::RemoveFolder(const std::string& name) const {
    return DeleteBelow(handle_.get(), name, true);
}

bool Folder::MakeOwnerWritable(const std::string& name) const {
    // Through a handle of the folder itself, never its name.
    RelativeOpen how;
    how.access = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    how.options = FILE_DIRECTORY_FILE;
    DWORD error = ERROR_SUCCESS;
    UniqueHandle child = OpenRelative(handle_.get(), name, how, &error);
    if (!child.valid()) {
        // Not a folder: nothing to make writable.
        return error == ERROR_DIRECTORY;
    }
    const auto facts = FactsOf(child.get());
    if (!facts || facts->ReparsePoint()) {
        return facts.has_value();
    }
    if ((facts->attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = facts->attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
        ::SetFileInformationByHandle(child.get(), FileBasicInfo, &basic, sizeof basic);
    }
    return GrantOwnerFullRights(child.get());
}

bool Folder::MakeSelfOwnerWritable() const {
    RelativeOpen how;
    how.access = READ_CONTROL | WRITE_DAC;
    how.options = FILE_DIRECTORY_FILE;
    UniqueHandle self = OpenRelative(handle_.get(), "", how);
    return self.valid() && GrantOwnerFullRights(self.get());
}

UniqueHandle Folder::CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                      std::string& name) const {
    RelativeOpen how;
    how.access = GENERIC_READ | GENERIC_WRITE | DELETE;
    how.disposition = FILE_CREATE;
    how.options = FILE_NON_DIRECTORY_FILE;
    const OwnerOnlySecurity security;
    how.security = security.get();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + RandomName() + suffix;
        DWORD error = ERROR_SUCCESS;
        UniqueHandle file = OpenRelative(handle_.get(), name, how, &error);
        if (file.valid() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    Fail(ERROR_FILE_EXISTS);
    return UniqueHandle();
}

UniqueHandle Folder::CreateUniqueLockedFile(const std::string& prefix, const std::string& suffix,
                                            std::string& name) const {
    // Created with no write sharing and locked before the open shares it:
    // another opener meets a sharing violation until the lock is taken.
    RelativeOpen how;
    how.access = GENERIC_READ | GENERIC_WRITE | DELETE;
    how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    how.disposition = FILE_CREATE;
    how.options = FILE_NON_DIRECTORY_FILE;
    const OwnerOnlySecurity security;
    how.security = security.get();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + RandomName() + suffix;
        DWORD error = ERROR_SUCCESS;
        UniqueHandle file = OpenRelative(handle_.get(), name, how, &error);
        if (file.valid()) {
            if (!LockFile(file, true)) {
                return UniqueHandle();
            }
            return file;
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return file;
        }
    }
    Fail(ERROR_FILE_EXISTS);
    return UniqueHandle();
}

UniqueHandle Folder::CreateUnnamedFile() const {
    // Windows has no file without a name.
    Fail(ERROR_NOT_SUPPORTED);
    return UniqueHandle();
}

bool Folder::LinkUnnamedFile(const UniqueHandle&, const std::string&) const {
    return Fail(ERROR_NOT_SUPPORTED);
}

std::optional<std::string> Folder::CreateUniqueFolder(const std::string& prefix) const {
    RelativeOpen how;
    how.access = FILE_LIST_DIRECTORY | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES;
    how.disposition = FILE_CREATE;
    how.options = FILE_DIRECTORY_FILE;
    // Scratch: hidden from the folder's listing in Explorer, as a dot name is on Linux.
    how.attributes = FILE_ATTRIBUTE_HIDDEN;
    const OwnerOnlySecurity security;
    how.security = security.get();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + RandomName();
        DWORD error = ERROR_SUCCESS;
        UniqueHandle folder = OpenRelative(handle_.get(), name, how, &error);
        if (folder.valid()) {
            return name;
        }
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    return std::nullopt;
}

UniqueHandle Folder::OpenFileForUpdate(const std::string& name) const {
    RelativeOpen how;
    how.access = GENERIC_READ | GENERIC_WRITE;
    how.options = FILE_NON_DIRECTORY_FILE;
    UniqueHandle file = OpenRelative(handle_.get(), name, how);
    if (file.valid()) {
        const auto facts = FactsOf(file.get());
        if (!facts || !facts->Regular()) {
            Fail(ERROR_CANT_ACCESS_FILE);
            return UniqueHandle();
        }
    }
    return file;
}

bool Folder::Sync() const {
    // NTFS logs every change of names in one journal, written in order:
    // flushing the folder writes the log up to this moment, and with it
    // every rename and deletion in it made before.
    return FlushBelow(handle_.get(), "", FILE_DIRECTORY_FILE);
}

bool Folder::SyncFileSystem() const {
    // No call writes a whole volume without administrator rights. What the
    // program asks of it is that every file placed in this folder is on the
    // disk: each file here is flushed, then the folder (and so the log).
    bool flushed = true;
    DWORD firstError = ERROR_SUCCESS;
    const bool listed = Enumerate([&](const DirectoryEntry& entry) {
        if (!entry.directory && !FlushBelow(handle_.get(), entry.name, FILE_NON_DIRECTORY_FILE)) {
            const DWORD error = ::GetLastError();
            // A name that went meanwhile has nothing left to write.
            if (error != ERROR_FILE_NOT_FOUND && firstError == ERROR_SUCCESS) {
                firstError = error;
                flushed = false;
            }
        }
        return true;
    });
    if (!listed) {
        return false;
    }
    if (!flushed) {
        return Fail(firstError);
    }
    return Sync();
}

bool Folder::SameFileSystem(const Folder& other) const {
    const auto mine = FactsOf(handle_.get());
    const auto theirs = FactsOf(other.handle().get());
    return mine && theirs && mine->identity.volume == theirs->identity.volume;
}

bool Folder::StillThere() const {
    FILE_STANDARD_INFO standard{};
    return ::GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &standard,
                                          sizeof standard) &&
           !standard.DeletePending;
}

std::optional<Folder::Identity> Folder::Id() const {
    const auto facts = FactsOf(handle_.get());
    if (!facts) {
        return std::nullopt;
    }
    return facts->identity;
}

bool Folder::Lock(bool wait) const {
    // A folder takes no byte-range lock on Windows: refused, never pretended.
    (void)wait;
    return Fail(ERROR_NOT_SUPPORTED);
}

std::optional<Folder::Room> Folder::FreeRoom() const {
    FILE_FS_FULL_SIZE_INFORMATION size{};
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtQueryVolumeInformationFile(
        handle_.get(), &status, &size, sizeof size,
        static_cast<FS_INFORMATION_CLASS>(7 /* FileFsFullSizeInformation */));
    if (result < 0) {
        Fail(::RtlNtStatusToDosError(result));
        return std::nullopt;
    }
    const std::uint64_t unit =
        static_cast<std::uint64_t>(size.SectorsPerAllocationUnit) * size.BytesPerSector;
    // NTFS counts no inodes: its file table grows as needed.
    return Room{static_cast<std::uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) * unit, 0,
                false, static_cast<std::uint64_t>(size.TotalAllocationUnits.QuadPart) * unit, 0};
}

bool WriteAll(const UniqueHandle& file, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD put = 0;
        if (!::WriteFile(file.get(), data.data() + done, chunk, &put, nullptr)) {
            return FailLast();
        }
        done += put;
    }
    return true;
}

bool SyncFile(const UniqueHandle& file) {
    return ::FlushFileBuffers(file.get()) || FailLast();
}

bool LockFile(const UniqueHandle& file, bool wait) {
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(file.get(), flags, 0, MAXDWORD, MAXDWORD, &at) || FailLast();
}

} // namespace platform
