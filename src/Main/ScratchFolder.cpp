#include "Main/ScratchFolder.h"

#include "Main/FileNameText.h"
#include "Utils/TreeOperations.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/PrivateFile.h"
#include "platform/SystemPaths.h"

#include <vector>

namespace {

constexpr const char* MarkerName = ".autounpack-scratch";
constexpr const char* FilesName = "files";

// The marker names the folder it lies in, so that a copy of a scratch folder,
// or a marker moved elsewhere, marks nothing.
std::string MarkerText(const platform::Folder& folder) {
    const auto trust = platform::TrustOfOpenFile(folder.fd());
    if (!trust) {
        return {};
    }
    return "autounpack scratch folder\n" + std::to_string(trust->stamp.device) + " " +
           std::to_string(trust->stamp.inode) + "\n";
}

bool IsMarked(const platform::Folder& folder) {
    const platform::UniqueFd marker = platform::OpenForReadingAt(folder, MarkerName);
    const auto trust = marker.valid() ? platform::TrustOfOpenFile(marker.get()) : std::nullopt;
    if (!trust || !trust->OwnPrivateFile()) {
        return false;
    }
    const std::string expected = MarkerText(folder);
    return !expected.empty() && platform::ReadAtMost(marker.get(), 256) == expected;
}

} // namespace

std::string ScratchPrefix() {
    const std::string exe = platform::ExecutablePath();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    return ChangeFileExt(name, "") + ".";
}

ScratchFolder::ScratchFolder() {
    const std::string parent = GetTempDir();
    // A start-up sweep of another copy may take a folder between its making
    // and its locking; then it is made anew.
    for (int attempt = 0; attempt < 3 && path_.empty() && reason_.empty(); ++attempt) {
        Make(parent);
    }
    if (path_.empty() && reason_.empty()) {
        reason_ = "it was removed while it was made";
    }
}

bool ScratchFolder::Make(const std::string& parent) {
    const auto made = platform::CreatePrivateDirectory(parent, ScratchPrefix());
    if (!made) {
        reason_ = platform::LastErrorText();
        return false;
    }
    name_ = made->substr(made->rfind('/') + 1);
    parent_ = platform::Folder::Open(parent);
    folder_ = parent_ ? parent_->OpenChild(name_) : std::nullopt;
    if (!folder_ || !folder_->Lock(true)) {
        reason_ = platform::LastErrorText();
        if (parent_) {
            parent_->RemoveFolder(name_);
        }
        return false;
    }
    // Unmarked, it is nobody's: a sweep leaves it alone until it is marked.
    if (!folder_->StillThere()) {
        return false;
    }
    if (!platform::CreatePrivateFileAt(*folder_, MarkerName, MarkerText(*folder_)) ||
        !platform::CreatePrivateFolderAt(*folder_, FilesName) ||
        !(files_ = folder_->OpenChild(FilesName))) {
        reason_ = platform::LastErrorText();
        DeleteTreeBelow(*parent_, name_);
        return false;
    }
    path_ = *made + "/" + FilesName + "/";
    return true;
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) {
        DeleteTreeBelow(*parent_, name_);
    }
}

int RemoveOrphanScratchFolders() {
    const auto temp = platform::Folder::Open(GetTempDir());
    if (!temp) {
        return 0;
    }
    std::vector<std::string> candidates;
    temp->Enumerate([&](const platform::DirectoryEntry& entry) {
        if (entry.directory) {
            candidates.push_back(entry.name);
        }
        return true;
    });
    int removed = 0;
    const unsigned self = platform::CurrentUserId();
    for (const std::string& name : candidates) {
        const auto trust = platform::TrustAt(*temp, name);
        // Only this user's own; a live copy holds its folder locked.
        if (!trust || !trust->directory || trust->owner != self) {
            continue;
        }
        const auto folder = temp->OpenChild(name);
        if (!folder || !IsMarked(*folder) || !folder->Lock(false)) {
            continue;
        }
        DeleteTreeBelow(*temp, name);
        ++removed;
    }
    return removed;
}
