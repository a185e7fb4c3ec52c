/*
 * Answers what an entry is, who may change it and what it holds, using open handles rather than
 * paths. The functions that take a folder open the name relative to that folder's handle and take
 * the facts from the handle they got, so those facts describe one object even if the name is
 * reused meanwhile. Stamps carry identity, size and modification time, while trust adds ownership,
 * links and allocation. Failures come back as an empty optional or an invalid handle.
 */
#include "platform/FileStamp.h"

#include "platform/ErrorText.h"
#include "platform/Folder.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

namespace {

std::optional<FileTrust> TrustOf(NativeHandle handle) {
    const auto facts = FactsOf(handle);
    if (!facts) {
        return std::nullopt;
    }
    FileTrust trust;
    trust.stamp = {facts->identity.volume, facts->identity.file, facts->size, facts->modified};
    trust.regular = facts->Regular();
    trust.directory = facts->Directory();
    // Unknown ownership trusts nothing.
    const auto ownership = OwnershipOf(handle);
    trust.ownedByMe = ownership && ownership->ownedByMe;
    trust.othersMayWrite = !ownership || ownership->othersMayWrite;
    trust.ownerOnly = ownership && ownership->ownerOnly;
    trust.links = facts->links;
    // Counted in units of 512 bytes, so 4096 allocated bytes give 8.
    trust.blocks = facts->allocated / 512;
    trust.changed = facts->changed;
    return trust;
}

} // namespace

bool SameFileInFolder(const FileStamp& a, const FileStamp& b) {
    return a.id == b.id && a.size == b.size && a.modified == b.modified;
}

std::optional<FileTrust> TrustOfOpenFile(const UniqueHandle& file) {
    // The handle may lack READ_CONTROL; the same file is asked through one that has it.
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    const UniqueHandle asking = OpenRelative(file.get(), "", how);
    // If the second open fails, the caller's own handle is used; should ownership be unreadable
    // through it, the result says not owned by me and writable by others.
    return TrustOf(asking.valid() ? asking.get() : file.get());
}

std::optional<FileTrust> TrustAt(const Folder& folder, const std::string& name) {
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    const UniqueHandle entry = OpenRelative(folder.handle().get(), name, how);
    if (!entry.valid()) {
        return std::nullopt;
    }
    return TrustOf(entry.get());
}

std::optional<FileStamp> StampAt(const Folder& folder, const std::string& name) {
    RelativeOpen how;
    // Ownership is not part of a stamp, so READ_CONTROL is not requested and an entry that refuses
    // it can still be stamped.
    how.access = FILE_READ_ATTRIBUTES;
    const UniqueHandle entry = OpenRelative(folder.handle().get(), name, how);
    const auto facts = entry.valid() ? FactsOf(entry.get()) : std::nullopt;
    if (!facts) {
        return std::nullopt;
    }
    return FileStamp{facts->identity.volume, facts->identity.file, facts->size, facts->modified};
}

UniqueHandle OpenForReadingAt(const Folder& folder, const std::string& name) {
    RelativeOpen how;
    how.access = GENERIC_READ;
    UniqueHandle file = OpenRelative(folder.handle().get(), name, how);
    if (file.valid()) {
        const auto facts = FactsOf(file.get());
        // Checked on the handle that will be read, so renaming the entry afterwards cannot swap in
        // something else.
        if (!facts || facts->ReparsePoint()) {
            Fail(ERROR_CANT_ACCESS_FILE);
            return UniqueHandle();
        }
    }
    return file;
}

std::optional<std::string> ReadAtMost(const UniqueHandle& file, std::size_t limit) {
    std::string data;
    char buffer[16 * 1024];
    for (std::uint64_t at = 0;;) {
        // Each read names its own 64-bit offset, split into two halves, so reading starts at byte
        // 0 wherever the handle's position stands.
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return data;
            }
            FailLast();
            return std::nullopt;
        }
        if (got == 0) {
            return data;
        }
        // Exactly limit bytes still pass. With a limit of 20000, a file of 20001 bytes gives
        // 16384, then 3617, and fails instead of returning a cut-off text.
        if (data.size() + got > limit) {
            Fail(ERROR_FILE_TOO_LARGE);
            return std::nullopt;
        }
        data.append(buffer, got);
        at += got;
    }
}

} // namespace platform
