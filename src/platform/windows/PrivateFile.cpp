/*
 * Creates and reads files meant for the current user alone, and supplies random bytes. Creation
 * works relative to an open folder and hands the security descriptor to the creating call itself,
 * rather than changing access afterwards. The variant taking a path first makes missing parent
 * folders and syncs the data; the variant taking a folder does neither. Reading checks the opened
 * file before returning its content.
 */
#include "platform/PrivateFile.h"

#include "platform/ErrorText.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/windows/Native.h"

#include <bcrypt.h>

namespace platform {

using namespace windows;

namespace {

// The user's roaming application-data folder, as the program writes paths.
std::string AppDataFolder() {
    const DWORD needed = ::GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (needed == 0) {
        return {};
    }
    std::wstring value(needed, L'\0');
    value.resize(::GetEnvironmentVariableW(L"APPDATA", value.data(), needed));
    return ProgramPath(value);
}

bool CreateAt(NativeHandle folder, const std::string& name, const std::string& data, bool sync) {
    RelativeOpen how;
    // DELETE is requested so that a failed write can remove the file through this same handle.
    // FILE_CREATE fails if the name exists, so an existing file is not overwritten.
    how.access = GENERIC_WRITE | DELETE;
    how.share = 0;
    how.disposition = FILE_CREATE;
    how.options = FILE_NON_DIRECTORY_FILE;
    const OwnerOnlySecurity security;
    how.security = security.get();
    UniqueHandle file = OpenRelative(folder, name, how);
    if (!file.valid()) {
        return false;
    }
    if (!WriteAll(file, data) || (sync && !SyncFile(file))) {
        // Saved first, because the disposition call may replace the last error. The file
        // disappears once the handle closes.
        const DWORD error = ::GetLastError();
        FILE_DISPOSITION_INFO gone{TRUE};
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof gone);
        return Fail(error);
    }
    return file.close() || FailLast();
}

} // namespace

std::string UserConfigFolder() {
    return AppDataFolder();
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::size_t limit) {
    UniqueHandle file = OpenPath(path, GENERIC_READ | READ_CONTROL);
    if (!file.valid()) {
        return std::nullopt;
    }
    // The check uses the open handle, not the path, so the file judged is the file read even if
    // the name is replaced in between.
    const auto trust = TrustOfOpenFile(file);
    if (!trust || !trust->OwnPrivateFile()) {
        Fail(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return ReadAtMost(file, limit);
}

bool CreatePrivateFile(const std::string& path, const std::string& data) {
    const std::string parent = FolderOf(path);
    if (!parent.empty() && !CreateDirectories(parent, 0700)) {
        return false;
    }
    const auto folder = Folder::Open(parent.empty() ? std::string(".") : parent);
    if (!folder) {
        return false;
    }
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so "b.txt" stays whole while
    // "a/b.txt" gives "b.txt".
    return CreateAt(folder->handle().get(), path.substr(path.rfind('/') + 1), data, true);
}

bool CreatePrivateFileAt(const Folder& folder, const std::string& name, const std::string& data) {
    // Windows has no file without a name: the file is written under its name
    // with no sharing, so no one reads it before it is whole, and it is
    // deleted again if writing fails.
    return CreateAt(folder.handle().get(), name, data, false);
}

bool CreatePrivateFolderAt(const Folder& folder, const std::string& name) {
    RelativeOpen how;
    how.access = FILE_LIST_DIRECTORY;
    how.disposition = FILE_CREATE;
    how.options = FILE_DIRECTORY_FILE;
    const OwnerOnlySecurity security;
    how.security = security.get();
    return OpenRelative(folder.handle().get(), name, how).valid();
}

std::optional<std::string> RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                          static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
        Fail(::RtlNtStatusToDosError(status));
        return std::nullopt;
    }
    return bytes;
}

} // namespace platform
