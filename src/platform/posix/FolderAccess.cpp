/*
 * Finds out whether a path is a folder that this process can list and search, and whether it is
 * the root folder. The first test that fails fixes the kind, and for Unreadable the error text
 * goes along as the reason.
 */
#include "platform/FolderAccess.h"

#include "platform/ErrorText.h"
#include "platform/UniqueHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FolderAccess CheckFolderAccess(const std::string& path) {
    FolderAccess access;
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        // An empty or missing path keeps the kind that FolderAccess starts with. Other errors,
        // such as EACCES on a parent, count as Unreadable.
        if (!path.empty() && errno != ENOENT && errno != ENOTDIR) {
            access.kind = FolderAccess::Kind::Unreadable;
            access.reason = ErrorNumberText(errno);
        }
        return access;
    }
    if (!S_ISDIR(status.st_mode)) {
        access.kind = FolderAccess::Kind::NotAFolder;
        return access;
    }
    struct stat root {};
    // Device and inode number recognise the root under any spelling, such as "/usr/..".
    access.root =
        ::stat("/", &root) == 0 && root.st_dev == status.st_dev && root.st_ino == status.st_ino;
    // Listing needs read, and looking at what is listed needs search.
    const UniqueHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // If the open fails, faccessat is not called, so errno still holds the reason of the step that
    // failed.
    if (!folder.valid() || ::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
        access.kind = FolderAccess::Kind::Unreadable;
        access.reason = ErrorNumberText(errno);
        return access;
    }
    access.kind = FolderAccess::Kind::Readable;
    return access;
}

} // namespace platform
