#include "../ArchiveHandOver.h"

#include "../../HandleReference.h"
#include "WideText.h"

#include <windows.h>

namespace {

OpenedArchive Refused(const std::string& why) {
    return {UniqueHandle(), "Error: the archive cannot be opened: " + why + ".\r\n"};
}

} // namespace

OpenedArchive OpenArchiveForHelper(const std::string& path) {
    OpenedArchive opened;
    if (const auto own = ParseHandleReference(path, GetCurrentProcessId())) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), *own, GetCurrentProcess(), &copy,
                            FILE_GENERIC_READ, FALSE, 0)) {
            opened.file.Reset(copy);
        }
    } else {
        // A folder opens too (so that it is refused as such), a reparse
        // point is opened itself and never followed, and a writer or a
        // deleter of the archive keeps its rights: the archive is read as it
        // is now, and the program's claim is what keeps it.
        opened.file.Reset(CreateFileW(
            WidePath(path).c_str(), FILE_GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    if (!opened.file.Valid()) {
        return Refused(SystemErrorText(GetLastError()));
    }
    if (GetFileType(opened.file.Get()) != FILE_TYPE_DISK) {
        return Refused("it is not a regular file");
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(opened.file.Get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        return Refused(SystemErrorText(GetLastError()));
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return Refused("it is a link, which is never followed");
    }
    if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Refused("it is not a regular file");
    }
    return opened;
}
