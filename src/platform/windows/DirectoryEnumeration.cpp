/*
 * Lists the entries of a folder to a visitor, either by path or from a folder handle that is
 * already open. Both ways open a separate handle and pass it to Enumerate, which fetches blocks of
 * records and walks through each block. True means that the listing reached its end or the visitor
 * stopped it. One entry object is refilled for each visit, so a visitor must copy what it wants to
 * keep.
 */
#include "platform/DirectoryEnumeration.h"

#include "platform/ErrorText.h"
#include "platform/windows/Native.h"

#include <vector>

namespace platform {

using namespace windows;

namespace {

bool IsDotOrDotDot(std::wstring_view name) {
    return name == L"." || name == L"..";
}

// Lists through a handle of its own: the listing must not move the caller's.
bool Enumerate(const UniqueHandle& own, const std::function<bool(const DirectoryEntry&)>& visit) {
    if (!own.valid()) {
        return false;
    }
    std::vector<unsigned char> buffer(64 * 1024);
    DirectoryEntry entry;
    // Only the first call restarts the listing. Later ones go on from the handle's position;
    // repeating the restart would deliver the first block for ever.
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
        if (!::GetFileInformationByHandleEx(own.get(), kind, buffer.data(),
                                            static_cast<DWORD>(buffer.size()))) {
            const DWORD error = ::GetLastError();
            // Running out of entries is the normal end; other errors go to Fail.
            return error == ERROR_NO_MORE_FILES || Fail(error);
        }
        for (std::size_t at = 0;;) {
            const auto* found = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            // The length is in bytes and the name has no terminator: 10 bytes are 5 units.
            const std::wstring_view name(found->FileName, found->FileNameLength / sizeof(wchar_t));
            if (!IsDotOrDotDot(name)) {
                entry.name = Narrow(name);
                // A junction or directory link does not count as a folder, so a caller that
                // descends into folders is not led elsewhere or round in a circle.
                entry.directory = (found->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (found->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
                if (!visit(entry)) {
                    return true;
                }
            }
            // The offset counts from this record, and 0 marks the last one in the block, not in
            // the folder.
            if (found->NextEntryOffset == 0) {
                break;
            }
            at += found->NextEntryOffset;
        }
    }
}

RelativeOpen ListingOpen() {
    RelativeOpen how;
    how.access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
    how.options = FILE_DIRECTORY_FILE;
    return how;
}

} // namespace

bool EnumerateDirectory(const std::string& folder,
                        const std::function<bool(const DirectoryEntry&)>& visit) {
    const std::wstring path = LongPath(folder);
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    UniqueHandle own(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!own.valid()) {
        return FailLast();
    }
    return Enumerate(own, visit);
}

bool EnumerateDirectoryAt(const UniqueHandle& folder,
                          const std::function<bool(const DirectoryEntry&)>& visit) {
    // The empty name stands for the folder itself, opened anew with its own listing position.
    return Enumerate(OpenRelative(folder.get(), "", ListingOpen()), visit);
}

} // namespace platform
