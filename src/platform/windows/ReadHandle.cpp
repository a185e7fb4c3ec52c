#include "platform/ReadHandle.h"

#include "platform/ErrorText.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

namespace {

OpenFileStatus StatusOf(const HandleFacts& facts) {
    return {facts.identity, facts.size, facts.modified};
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_DIRECTORY;
}

} // namespace

ReadHandle::ReadHandle(const std::string& path) {
    // The attributes first: a device is not even opened (opening one may act on it).
    const std::wstring wide = LongPath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        opened_ = IsMissing(error) ? Opened::Missing : Opened::Failed;
        reason_ = ErrorNumberText(static_cast<int>(error));
        return;
    }
    if ((data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
        opened_ = Opened::NotRegular;
        return;
    }
    // Others may go on reading, writing, renaming and deleting: whether a
    // writer is still at it is asked apart (ProbeWriters).
    handle_ = UniqueHandle(::CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle_.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        // Held by a writer that shares no reading (a download in progress):
        // the file is there but not ready. Held by its attributes alone
        // (which no share mode refuses), it is seen as written and cannot be
        // read, as a file still being written must not be.
        handle_ = UniqueHandle(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
    }
    if (!handle_.valid()) {
        const DWORD error = ::GetLastError();
        opened_ = IsMissing(error) ? Opened::Missing : Opened::Failed;
        reason_ = ErrorNumberText(static_cast<int>(error));
        return;
    }
    const auto facts = FactsOf(handle_.get());
    if (!facts || !facts->Regular() || ::GetFileType(handle_.get()) != FILE_TYPE_DISK) {
        handle_.reset();
        opened_ = Opened::NotRegular;
        return;
    }
    opened_ = Opened::Yes;
}

std::optional<OpenFileStatus> ReadHandle::Status() const {
    if (!handle_.valid()) {
        return std::nullopt;
    }
    const auto facts = FactsOf(handle_.get());
    if (!facts) {
        return std::nullopt;
    }
    return StatusOf(*facts);
}

std::optional<unsigned char> ReadHandle::ByteAt(std::uint64_t offset) const {
    unsigned char byte = 0;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!handle_.valid() || !::ReadFile(handle_.get(), &byte, 1, &got, &position) || got != 1) {
        return std::nullopt;
    }
    return byte;
}

std::optional<FileIdentity> IdentityAtPath(const std::string& path) {
    const UniqueHandle file = OpenPath(path, FILE_READ_ATTRIBUTES);
    const auto facts = file.valid() ? FactsOf(file.get()) : std::nullopt;
    if (!facts) {
        return std::nullopt;
    }
    return facts->identity;
}

} // namespace platform
