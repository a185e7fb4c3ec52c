#include "platform/FileLease.h"

#include "platform/windows/Native.h"

namespace platform {

// Windows has no read lease. The same file is opened again through the
// handle, sharing only reading and deleting: the system refuses that open
// with a sharing violation while anyone holds the file open for writing.
WriterProbe ProbeWriters(const UniqueHandle& file) {
    windows::RelativeOpen how;
    how.access = FILE_READ_DATA;
    how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    how.options = FILE_NON_DIRECTORY_FILE;
    DWORD error = ERROR_SUCCESS;
    const UniqueHandle probe = windows::OpenRelative(file.get(), "", how, &error);
    if (probe.valid()) {
        return WriterProbe::None;
    }
    return error == ERROR_SHARING_VIOLATION ? WriterProbe::Writing : WriterProbe::Unknown;
}

} // namespace platform
