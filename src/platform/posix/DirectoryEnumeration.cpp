/*
 * Lists a folder, given by path or by open handle, and passes its entries except "." and ".." to a
 * visitor. Both entry points obtain a DIR stream and hand it to Enumerate, which owns it and
 * closes it on every way out. A visitor that returns false ends the listing early, which still
 * counts as success; the result is false when the folder cannot be opened or read.
 */
#include "platform/DirectoryEnumeration.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type spares an lstat per entry; some file systems leave it unknown.
bool IsRealDirectory(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat status {};
    // A link to a folder is not followed, which matches the DT_LNK case above; an entry that
    // cannot be examined counts as no directory.
    return ::fstatat(::dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

bool Enumerate(DirHandle dir, const std::function<bool(const DirectoryEntry&)>& visit) {
    if (!dir) {
        return false;
    }
    DirectoryEntry entry;
    for (;;) {
        // readdir tells its end from a failure by errno alone.
        errno = 0;
        const dirent* found = ::readdir(dir.get());
        if (found == nullptr) {
            return errno == 0;
        }
        if (IsDotOrDotDot(found->d_name)) {
            continue;
        }
        // One entry object serves every pass, so a visitor must copy what it wants to keep.
        entry.name.assign(found->d_name);
        entry.directory = IsRealDirectory(dir.get(), *found);
        if (!visit(entry)) {
            return true;
        }
    }
}

} // namespace

bool EnumerateDirectory(const std::string& folder,
                        const std::function<bool(const DirectoryEntry&)>& visit) {
    return Enumerate(DirHandle(::opendir(folder.c_str())), visit);
}

bool EnumerateDirectoryAt(const UniqueHandle& folder,
                          const std::function<bool(const DirectoryEntry&)>& visit) {
    // A descriptor of its own: the listing must not move the caller's offset.
    const int own = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        return false;
    }
    DirHandle dir(::fdopendir(own));
    // fdopendir takes the descriptor over only on success; after a failure it is still ours to
    // close.
    if (!dir) {
        ::close(own);
        return false;
    }
    return Enumerate(std::move(dir), visit);
}

} // namespace platform
