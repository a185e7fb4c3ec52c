#include "DestinationTree.h"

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

// mkdir -p for the destination itself: a path the program chose, not the archive.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
    }
    return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

bool DestinationTree::Open(const std::string& path, std::string& reason) {
    root_.Reset(open(path.c_str(), kFolderFlags & ~O_NOFOLLOW));
    if (!root_.Valid() && errno == ENOENT && MakeFolders(path)) {
        root_.Reset(open(path.c_str(), kFolderFlags & ~O_NOFOLLOW));
    }
    if (!root_.Valid()) {
        reason = std::strerror(errno);
        return false;
    }
    // Folders made below inherit it, so the destination's own list tells for all.
    inheritsAcl_ = fgetxattr(root_.Get(), "system.posix_acl_default", nullptr, 0) > 0;
    return true;
}

bool DestinationTree::Share(const DestinationTree& other, std::string& reason) {
    root_.Reset(fcntl(other.root_.Get(), F_DUPFD_CLOEXEC, 0));
    inheritsAcl_ = other.inheritsAcl_;
    if (!root_.Valid()) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

UniqueFd DestinationTree::OpenOrMakeFolder(int parentFd, const std::string& name,
                                           std::string& reason) {
    UniqueFd fd(openat(parentFd, name.c_str(), kFolderFlags));
    if (!fd.Valid() && errno == ENOENT) {
        if (mkdirat(parentFd, name.c_str(), 0777) == 0) {
            ++foldersCreated_;
        } else if (errno != EEXIST) {
            reason = std::strerror(errno);
            return fd;
        }
        fd.Reset(openat(parentFd, name.c_str(), kFolderFlags));
    }
    if (!fd.Valid()) {
        reason = Because(errno);
    }
    return fd;
}

int DestinationTree::OpenFolder(const std::vector<std::string>& components, std::size_t count,
                                std::string& reason) {
    // Keep the part of the path opened last that this one shares.
    std::size_t shared = 0;
    while (shared < count && shared < openPath_.size() && openPath_[shared] == components[shared]) {
        ++shared;
    }
    // Only the deepest folders keep their handles; one closed on the way is
    // reached again from the deepest ancestor still open (the root at worst).
    while (shared > 0 && !openFds_[shared - 1].Valid()) {
        --shared;
    }
    openPath_.resize(shared);
    openFds_.resize(shared);
    for (std::size_t i = shared; i < count; ++i) {
        int parent = openFds_.empty() ? root_.Get() : openFds_.back().Get();
        UniqueFd fd = OpenOrMakeFolder(parent, components[i], reason);
        if (!fd.Valid()) {
            return -1;
        }
        openPath_.push_back(components[i]);
        openFds_.push_back(std::move(fd));
        if (openFds_.size() > kKeptFolders) {
            openFds_[openFds_.size() - kKeptFolders - 1].Reset();
        }
    }
    return openFds_.empty() ? root_.Get() : openFds_.back().Get();
}

DestinationTree::NewFile DestinationTree::CreateFile(int folderFd, const std::string& name,
                                                     mode_t mode, bool replace,
                                                     std::string& reason) {
    constexpr int kFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC;
    NewFile file;
    file.fd.Reset(openat(folderFd, name.c_str(), kFlags, mode));
    if (!file.fd.Valid() && errno == EEXIST) {
        struct stat existing {};
        if (fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(existing.st_mode)) {
            reason = "a folder of that name exists";
            return file;
        }
        if (!replace) {
            file.inUse = true;
            reason = "a file of that name exists";
            return file;
        }
        if (unlinkat(folderFd, name.c_str(), 0) == 0) {
            file.replacedSize = static_cast<std::uint64_t>(existing.st_size);
            file.fd.Reset(openat(folderFd, name.c_str(), kFlags, mode));
        }
    }
    if (!file.fd.Valid() && reason.empty()) {
        reason = std::strerror(errno);
    }
    return file;
}
