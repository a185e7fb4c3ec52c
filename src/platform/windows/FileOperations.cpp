/*
 * Deletes files and folders, clears the read-only mark, creates folder chains and appends data,
 * all by path. Deleting and removing run under RetryWhileShared, while the other operations try
 * once. CreateDirectories judges by what exists at the end, not by how each step went. Errors go
 * through Fail or FailLast, whose result the functions return.
 */
#include "platform/FileOperations.h"

#include "platform/ErrorText.h"
#include "platform/PathText.h"
#include "platform/windows/Native.h"

#include <algorithm>

namespace platform {

using namespace windows;

bool DeleteFile(const std::string& path) {
    const std::wstring wide = LongPath(path);
    // The lambda returns the error code of its own attempt, so RetryWhileShared has the reason for
    // each failure at hand.
    const DWORD error = RetryWhileShared(
        [&] { return ::DeleteFileW(wide.c_str()) ? ERROR_SUCCESS : ::GetLastError(); });
    return error == ERROR_SUCCESS || Fail(error);
}

bool RemoveDirectory(const std::string& path) {
    const std::wstring wide = LongPath(path);
    const DWORD error = RetryWhileShared(
        [&] { return ::RemoveDirectoryW(wide.c_str()) ? ERROR_SUCCESS : ::GetLastError(); });
    return error == ERROR_SUCCESS || Fail(error);
}

bool MakeWritable(const std::string& path) {
    const std::wstring wide = LongPath(WithoutTrailingSlashes(path));
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FailLast();
    }
    // The attributes of a reparse point are the link's own, not its target's, so it is left alone.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return true;
    }
    // The other attributes are written back as they were read.
    return ::SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) ||
           FailLast();
}

// The mode has no meaning here: a new folder takes its parent's access list.
bool CreateDirectories(const std::string& path, unsigned) {
    const std::string trimmed = WithoutTrailingSlashes(path);
    if (trimmed.empty()) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    DWORD firstError = ERROR_SUCCESS;
    std::string::size_type end = 0;
    // Tries each leading part in turn: "C:/a/b" gives "C:", which is skipped, then "C:/a" and
    // "C:/a/b". The search starts at 1, so a leading slash does not yield an empty part.
    do {
        end = trimmed.find_first_of("/\\", end + 1);
        const std::string part = trimmed.substr(0, end);
        // "C:" and "//server/share" are no folders to make.
        if (part.size() <= 2 || part.back() == ':') {
            continue;
        }
        const std::wstring wide = LongPath(part);
        if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            // Parts that exist are expected, and an existing parent may answer with access denied
            // instead. Of the other errors the first is kept, since later ones often just follow
            // from it.
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED &&
                firstError == ERROR_SUCCESS) {
                firstError = error;
            }
        }
    } while (end != std::string::npos);
    // This check decides the result. A folder that someone else made meanwhile counts as success,
    // while a file of that name ends in ERROR_DIRECTORY.
    const DWORD attributes = ::GetFileAttributesW(LongPath(trimmed).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return true;
    }
    return Fail(firstError != ERROR_SUCCESS ? firstError : ERROR_DIRECTORY);
}

bool AppendToFile(const std::string& path, std::string_view data) {
    // Appending only: every write lands at the end, whoever else appends.
    UniqueHandle file =
        OpenPath(path, FILE_APPEND_DATA | SYNCHRONIZE, true,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS);
    if (!file.valid()) {
        return false;
    }
    // Empty data writes nothing, but OPEN_ALWAYS has still created a missing file.
    while (!data.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // take at least three writes. Another appender's data may land between two pieces.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        if (!::WriteFile(file.get(), data.data(), chunk, &written, nullptr)) {
            return FailLast();
        }
        data.remove_prefix(written);
    }
    // The close is checked as well, so an error it reports makes the append fail.
    return file.close() || FailLast();
}

} // namespace platform
