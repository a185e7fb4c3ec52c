/*
 * Walks one folder, handing a visitor each entry's name and whether it is a real folder.
 */
#include "platform/DirectoryEnumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// d_type spares an lstat per entry; some file systems leave it unknown.
bool IsRealDirectory(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    struct stat status {};
    // Not following links keeps a link to a folder from counting as one; an entry that cannot be
    // examined counts as no folder either.
    return ::fstatat(::dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(status.st_mode);
}

} // namespace

bool EnumerateDirectory(const std::string& folder,
                        const std::function<bool(const DirectoryEntry&)>& visit) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) {
        return false;
    }
    // One entry is reused for every visit, so a visitor must copy what it keeps.
    DirectoryEntry entry;
    while (const dirent* found = ::readdir(dir.get())) {
        if (IsDotOrDotDot(found->d_name)) {
            continue;
        }
        entry.name.assign(found->d_name);
        entry.directory = IsRealDirectory(dir.get(), *found);
        if (!visit(entry)) {
            break;
        }
    }
    return true;
}

} // namespace platform
