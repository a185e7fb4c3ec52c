#include "platform/ErrorText.h"
#include "platform/FileCopy.h"
#include "platform/FileOperations.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Some file systems know no RENAME_NOREPLACE; there the check goes before the rename.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

bool MoveFile(const std::string& from, const std::string& to) {
    const int error = RenameWithoutReplacing(from, to);
    if (error == 0) {
        return true;
    }
    if (error != EXDEV) {
        RecordError(error);
        return false;
    }
    if (!CopyToNewFile(from, to)) {
        return false;
    }
    // A source that stays would leave the file twice; the move then fails as a whole.
    if (::unlink(from.c_str()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.c_str());
        RecordError(unlinkError);
        return false;
    }
    return true;
}

} // namespace platform
