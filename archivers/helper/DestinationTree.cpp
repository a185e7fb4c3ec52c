/*
 * Holds one root handle and walks folders below it component by component, creating what is
 * missing. The path opened last stays cached between calls, so entries that follow one another in
 * the same folder open nothing new. Open or Share has to succeed first, because walks start from
 * root_.
 */
#include "DestinationTree.h"

#include "../os/FolderFiles.h"

bool DestinationTree::Open(const std::string& path, std::string& reason) {
    root_ = OpenDestinationFolder(path, reason);
    if (!root_.Valid()) {
        return false;
    }
    inheritsAcl_ = FolderHandsDownPermissions(root_.Get());
    return true;
}

// The cached path and foldersCreated_ stay behind, so folders the other tree made are not counted
// again here.
bool DestinationTree::Share(const DestinationTree& other, std::string& reason) {
    root_ = ShareFolder(other.root_.Get(), reason);
    inheritsAcl_ = other.inheritsAcl_;
    return root_.Valid();
}

NativeHandle DestinationTree::OpenFolder(const std::vector<std::string>& components,
                                         std::size_t count, std::string& reason) {
    // Keep the part of the path opened last that this one shares.
    std::size_t shared = 0;
    while (shared < count && shared < openPath_.size() && openPath_[shared] == components[shared]) {
        ++shared;
    }
    // Only the deepest folders keep their handles; one closed on the way is
    // reached again from the deepest ancestor still open (the root at worst).
    while (shared > 0 && !openFds_[shared - 1].Valid()) {
        // After a path of 20 levels, openFds_[0] to [3] are closed; a next path sharing only 3
        // levels drops to 0 and starts from the root.
        --shared;
    }
    openPath_.resize(shared);
    openFds_.resize(shared);
    for (std::size_t i = shared; i < count; ++i) {
        const NativeHandle parent = openFds_.empty() ? root_.Get() : openFds_.back().Get();
        bool made = false;
        UniqueHandle folder = OpenOrMakeFolderAt(parent, components[i], made, reason);
        // On failure both vectors still describe the folders reached so far, so the next call can
        // build on them.
        if (!folder.Valid()) {
            return kNoHandle;
        }
        foldersCreated_ += made ? 1 : 0;
        openPath_.push_back(components[i]);
        openFds_.push_back(std::move(folder));
        // Each push closes at most one handle: the 17th folder closes index 0.
        if (openFds_.size() > kKeptFolders) {
            openFds_[openFds_.size() - kKeptFolders - 1].Reset();
        }
    }
    return openFds_.empty() ? root_.Get() : openFds_.back().Get();
}

DestinationTree::NewFile DestinationTree::CreateFile(NativeHandle folderFd, const std::string& name,
                                                     mode_t mode, bool replace,
                                                     std::string& reason) {
    NewFileAt created = CreateFileAt(folderFd, name, mode, replace, reason);
    return {std::move(created.file), created.replacedSize, created.inUse};
}
