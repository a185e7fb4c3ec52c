/*
 * Opens or creates the destination folder, then the folders and files below it, each by a single
 * name relative to an open parent descriptor. Links are followed only in the destination path
 * itself; below it a link is refused or, for a file to be replaced, removed. Failures come back as
 * an invalid handle with a reason in words.
 */
#include "../FolderFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Because(int error) {
    if (error == ELOOP || error == ENOTDIR) {
        return "a file or link of that name is in the way";
    }
    return std::strerror(error);
}

// With a slash or ".." refused, a name cannot lead out of the folder it is resolved against.
bool OneComponent(const std::string& name, std::string& reason) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        reason = "the name is not a single component";
        return false;
    }
    return true;
}

// mkdir -p for the destination itself.
bool MakeFolders(const std::string& path) {
    // Starts at 1 to pass over a leading slash: "/a/b/c" makes "/a", then "/a/b", and the last
    // mkdir makes the whole path. Errors on the way are ignored, as most often the folder exists;
    // a real one shows in that last call.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

UniqueHandle OpenDestinationFolder(const std::string& path, std::string& reason) {
    UniqueHandle root(open(path.c_str(), kFolderFlags & ~O_NOFOLLOW));
    if (!root.Valid() && errno == ENOENT && MakeFolders(path)) {
        root.Reset(open(path.c_str(), kFolderFlags & ~O_NOFOLLOW));
    }
    if (!root.Valid()) {
        reason = std::strerror(errno);
    }
    return root;
}

UniqueHandle ShareFolder(NativeHandle folder, std::string& reason) {
    UniqueHandle copy(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!copy.Valid()) {
        reason = std::strerror(errno);
    }
    return copy;
}

// made turns true only if this very call created the folder. When another process creates it
// first, mkdirat reports EEXIST and the second open takes that folder, still refusing a link.
UniqueHandle OpenOrMakeFolderAt(NativeHandle parent, const std::string& name, bool& made,
                                std::string& reason) {
    made = false;
    if (!OneComponent(name, reason)) {
        return UniqueHandle();
    }
    UniqueHandle fd(openat(parent, name.c_str(), kFolderFlags));
    if (!fd.Valid() && errno == ENOENT) {
        if (mkdirat(parent, name.c_str(), 0777) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            reason = std::strerror(errno);
            return fd;
        }
        fd.Reset(openat(parent, name.c_str(), kFolderFlags));
    }
    if (!fd.Valid()) {
        reason = Because(errno);
    }
    return fd;
}

// O_EXCL means an existing file is never opened or truncated. Replacing therefore removes the old
// name and creates a new file, so other hard links to the old one keep their content; should the
// name reappear in between, the second open fails.
NewFileAt CreateFileAt(NativeHandle folder, const std::string& name, unsigned mode, bool replace,
                       std::string& reason) {
    constexpr int kFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC;
    NewFileAt file;
    if (!OneComponent(name, reason)) {
        return file;
    }
    file.file.Reset(openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode)));
    if (!file.file.Valid() && errno == EEXIST) {
        struct stat existing {};
        if (fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode)) {
            reason = "a folder of that name exists";
            return file;
        }
        if (!replace) {
            file.inUse = true;
            reason = "a file of that name exists";
            return file;
        }
        if (unlinkat(folder, name.c_str(), 0) == 0) {
            file.replacedSize = static_cast<std::uint64_t>(existing.st_size);
            file.file.Reset(openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode)));
        }
    }
    if (!file.file.Valid() && reason.empty()) {
        reason = std::strerror(errno);
    }
    return file;
}

// Asked with size 0, fgetxattr returns the length of the attribute, or -1 where the folder has
// none.
bool FolderHandsDownPermissions(NativeHandle folder) {
    // Folders made below inherit it, so the destination's own list tells for all.
    return fgetxattr(folder, "system.posix_acl_default", nullptr, 0) > 0;
}
