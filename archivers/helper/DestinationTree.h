#pragma once

#include "../os/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The destination folder and every folder and file below it, each reached
// from the destination's handle one component at a time without following
// a link (os/FolderFiles.h), so that nothing is ever created outside it.
class DestinationTree {
public:
    // Opens the destination, creating it when missing. False with a reason.
    bool Open(const std::string& path, std::string& reason);
    NativeHandle RootFd() const { return root_.Get(); }
    // The same destination as another tree, for another thread. False with a reason.
    bool Share(const DestinationTree& other, std::string& reason);

    // The folder of the first count components, missing folders created.
    // The handle stays owned by the tree and valid until the next call.
    // None with a reason when a file or link stands in the way.
    NativeHandle OpenFolder(const std::vector<std::string>& components, std::size_t count,
                            std::string& reason);

    struct NewFile {
        UniqueHandle fd;
        // The size of a file of that name that was removed first.
        std::optional<std::uint64_t> replacedSize;
        // Not replaced: a file or link of that name is in the way.
        bool inUse = false;
    };
    // A new, empty regular file in the folder, created with mode (less the
    // umask); a file or link of that name is removed first when replace is
    // set, never followed.
    NewFile CreateFile(NativeHandle folderFd, const std::string& name, mode_t mode, bool replace,
                       std::string& reason);

    // Whether the destination hands a default ACL down to what is created in
    // it: a new file's mode then comes from that list, not from the umask.
    bool InheritsAcl() const { return inheritsAcl_; }

    unsigned long long FoldersCreated() const { return foldersCreated_; }

private:
    UniqueHandle root_;
    // A deep path must not take one handle per level.
    static constexpr std::size_t kKeptFolders = 16;
    // The folder opened last, with each of its ancestors below the root; only
    // the deepest kKeptFolders of them hold a handle.
    std::vector<std::string> openPath_;
    std::vector<UniqueHandle> openFds_;
    unsigned long long foldersCreated_ = 0;
    bool inheritsAcl_ = false;
};
