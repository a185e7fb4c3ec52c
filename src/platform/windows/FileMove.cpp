#include "platform/ErrorText.h"
#include "platform/FileCopy.h"
#include "platform/FileOperations.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

bool MoveFile(const std::string& from, const std::string& to) {
    const std::wstring source = LongPath(from);
    const std::wstring destination = LongPath(to);
    // Never replacing (an existing name is refused with ERROR_ALREADY_EXISTS),
    // and written through before the call returns. Across volumes the move
    // is not allowed to copy: the copy below removes a partial file itself.
    const DWORD error = RetryWhileShared([&] {
        return ::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_WRITE_THROUGH)
                   ? ERROR_SUCCESS
                   : ::GetLastError();
    });
    if (error == ERROR_SUCCESS) {
        return true;
    }
    if (error != ERROR_NOT_SAME_DEVICE) {
        return Fail(error);
    }
    if (!CopyToNewFile(from, to)) {
        return false;
    }
    // A source that stays would leave the file twice; the move then fails as a whole.
    if (!::DeleteFileW(source.c_str())) {
        const DWORD deleteError = ::GetLastError();
        ::DeleteFileW(destination.c_str());
        return Fail(deleteError);
    }
    return true;
}

} // namespace platform
