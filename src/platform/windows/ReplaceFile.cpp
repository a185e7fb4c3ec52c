/*
 * ReadWholeFile gathers a file in blocks and tells a missing file from a failed read.
 * ReplaceFileContent writes the new bytes to a randomly named sibling, flushes and closes it, and
 * only then renames it over the target, so a failure while writing leaves the old content in
 * place. The first error is kept in a local that skips the later steps and leads to the removal of
 * the sibling.
 */
#include "platform/ReplaceFile.h"

#include "platform/ErrorText.h"
#include "platform/UniqueHandle.h"
#include "platform/windows/Native.h"

#include <algorithm>
#include <array>

namespace platform {

using namespace windows;

ReadOutcome ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    UniqueHandle file = OpenPath(path, GENERIC_READ, true);
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                              : ReadOutcome::Failed;
    }
    std::array<char, 8192> buffer;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                        nullptr)) {
            FailLast();
            return ReadOutcome::Failed;
        }
        // A successful read of zero bytes is the end of the file, so an empty file gives Read with
        // empty content.
        if (got == 0) {
            return ReadOutcome::Read;
        }
        content.append(buffer.data(), got);
    }
}

bool ReplaceFileContent(const std::string& path, std::string_view content) {
    const std::wstring target = LongPath(path);
    // A file marked read-only is left as its owner set it.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // This process must be allowed to write the file itself.
        UniqueHandle check = OpenPath(path, FILE_WRITE_DATA, true);
        if (!check.valid()) {
            return false;
        }
    }
    std::wstring sibling;
    UniqueHandle file;
    // Only a name already taken is worth another random one; other errors end the loop at once.
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        sibling = target + L"." + Wide(RandomName().substr(0, 8)) + L"~";
        // CREATE_NEW refuses an existing file, so a stranger's file is not overwritten. Share mode
        // 0 keeps others from opening the sibling while it is half written.
        file = UniqueHandle(::CreateFileW(sibling.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) {
            return FailLast();
        }
    }
    if (!file.valid()) {
        return Fail(ERROR_FILE_EXISTS);
    }
    DWORD error = ERROR_SUCCESS;
    for (std::size_t done = 0; done < content.size() && error == ERROR_SUCCESS;) {
        DWORD put = 0;
        // WriteFile counts in a DWORD, so a larger size would be cut by the cast. With full
        // writes, 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        if (!::WriteFile(file.get(), content.data() + done, chunk, &put, nullptr)) {
            error = ::GetLastError();
        }
        done += put;
    }
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(file.get())) {
        error = ::GetLastError();
    }
    // Must come before the move: the handle shares nothing, so renaming while it is open would
    // fail with a sharing violation.
    if (error == ERROR_SUCCESS && !file.close()) {
        error = ::GetLastError();
    }
    // Replacing is what is asked here; written through before it returns.
    if (error == ERROR_SUCCESS) {
        error = RetryWhileShared([&] {
            return ::MoveFileExW(sibling.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? ERROR_SUCCESS
                       : ::GetLastError();
        });
    }
    if (error != ERROR_SUCCESS) {
        // The handle goes first, as an open one would block the deletion. The error was saved
        // earlier, since DeleteFileW may change the last error.
        file.reset();
        ::DeleteFileW(sibling.c_str());
        return Fail(error);
    }
    return true;
}

} // namespace platform
