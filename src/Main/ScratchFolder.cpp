#include "Main/ScratchFolder.h"

#include "Main/FileNameText.h"
#include "Utils/TreeOperations.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOperations.h"
#include "platform/SystemPaths.h"

#include <vector>

namespace {

// mkdtemp's random part.
constexpr std::size_t RandomLength = 6;

bool LooksLikeScratchName(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + RandomLength && name.starts_with(prefix);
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
    for (int attempt = 0; attempt < 3 && path_.empty(); ++attempt) {
        const auto made = platform::CreatePrivateDirectory(parent, ScratchPrefix());
        if (!made) {
            reason_ = platform::LastErrorText();
            return;
        }
        name_ = made->substr(made->rfind('/') + 1);
        parent_ = platform::Folder::Open(parent);
        folder_ = parent_ ? parent_->OpenChild(name_) : std::nullopt;
        if (!folder_ || !folder_->Lock(true)) {
            reason_ = platform::LastErrorText();
            if (parent_) {
                parent_->RemoveFolder(name_);
            }
            return;
        }
        if (folder_->StillThere()) {
            path_ = *made + "/";
        }
    }
    if (path_.empty() && reason_.empty()) {
        reason_ = "it was removed while it was made";
    }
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
    const std::string prefix = ScratchPrefix();
    std::vector<std::string> candidates;
    temp->Enumerate([&](const platform::DirectoryEntry& entry) {
        if (entry.directory && LooksLikeScratchName(entry.name, prefix)) {
            candidates.push_back(entry.name);
        }
        return true;
    });
    int removed = 0;
    const unsigned self = platform::CurrentUserId();
    for (const std::string& name : candidates) {
        const auto status = temp->Status(name);
        // Only this user's own; a live copy holds its folder locked.
        if (!status || status->owner != self) {
            continue;
        }
        const auto folder = temp->OpenChild(name);
        if (!folder || !folder->Lock(false)) {
            continue;
        }
        DeleteTreeBelow(*temp, name);
        ++removed;
    }
    return removed;
}
