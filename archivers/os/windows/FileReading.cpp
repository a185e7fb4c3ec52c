/*
 * Opens regular files for reading and reads them at explicit offsets. A path may also be a
 * reference to a handle this process already holds, as OwnHandlePath writes it;
 * OpenRegularForReading then duplicates that handle instead of opening a name. Either way
 * RegularFileSize decides whether the result is accepted. Mapping is not offered here, so content
 * is read through ReadAt.
 */
#include "../FileReading.h"

#include "../../HandleReference.h"
#include "WideText.h"

#include <windows.h>

#include <algorithm>

UniqueHandle OpenRegularForReading(const std::string& path, std::uint64_t& size) {
    UniqueHandle file;
    // The caller gets a duplicate, so closing it leaves the referenced handle open.
    if (const auto own = ParseHandleReference(path, GetCurrentProcessId())) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), *own, GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            file.Reset(copy);
        }
    } else {
        // Sharing everything: who may touch the archive is the program's
        // claim to decide, not the reader's.
        file.Reset(CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    // A link was opened as itself above, so its reparse attribute shows here and it is refused.
    if (!file.Valid() || !RegularFileSize(file.Get(), size)) {
        return {};
    }
    return file;
}

// The text does not keep the handle open: it must stay open for as long as the reference is in
// use.
std::string OwnHandlePath(NativeHandle file) {
    return FormatHandleReference(file, GetCurrentProcessId());
}

bool RegularFileSize(NativeHandle file, std::uint64_t& size) {
    BY_HANDLE_FILE_INFORMATION information{};
    // The type test turns away pipes and consoles before their file information is asked for.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return false;
    }
    // A high part of 1 and a low part of 5 give 4294967301 bytes.
    size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

// Reopening gives a file object of its own; if that is refused, a duplicate of the given handle
// serves instead.
UniqueHandle ReopenForReading(NativeHandle file) {
    UniqueHandle reopened(
        ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
    if (!reopened.Valid()) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            reopened.Reset(copy);
        }
    }
    return reopened;
}

std::int64_t ReadAt(NativeHandle file, void* buffer, std::size_t size, std::uint64_t offset) {
    // The offset rides in the OVERLAPPED structure: no shared position, so
    // threads holding duplicates never disturb each other.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // One call reads at most 1 GiB, so a caller must expect fewer bytes than it asked for.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, buffer, want, &got, &at)) {
        // Reading at or past the end returns 0, any other failure -1.
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

const void* MapForReading(NativeHandle, std::size_t) {
    return nullptr;
}

void UnmapForReading(const void*, std::size_t) {}

void AdviseSequentialReading(const void*, std::size_t) {}
