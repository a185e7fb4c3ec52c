#include "Main/ScratchFolder.h"

#include "Main/FileNameText.h"
#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"
#include "Utils/TreeOperations.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/HandleReference.h"
#include "platform/PrivateFile.h"
#include "platform/SystemPaths.h"

#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr const char* MarkerName = ".autounpack-scratch";
constexpr const char* FilesName = "files";
// What the last archive left among the files, until it is removed.
constexpr const char* AsideName = "aside";
// Beside an archive, where other programs' files lie: hidden, and the same
// for both front ends, so that either sweeps what the other left.
constexpr const char* BesidePrefix = ".autounpack-scratch.";
// Form 3 holds 128-bit file ids in hexadecimal; form 2, with decimal inode
// numbers, is what earlier runs left and is still read.
constexpr std::string_view MarkerHeader = "autounpack scratch folder 3\n";
constexpr std::string_view InodeMarkerHeader = "autounpack scratch folder 2\n";

enum class MarkerForm { Ids, Inodes };

// The marker proves the folder as a journal is proven: signed with the
// user's key over the folder's file id and the id of the folder it lies in,
// so that a copy of a scratch folder, a marker moved elsewhere, or one the
// user's own program wrote when unpacking an archive that held one marks
// nothing. Volumes are left out: a loop or mapped disk is numbered anew
// after a restart. Without a key (no home) it is unsigned and proves nothing:
// such folders are never swept but when empty.
std::string MarkerText(const platform::Folder& parent, const platform::Folder& folder,
                       const std::string& key, MarkerForm form = MarkerForm::Ids) {
    const auto self = folder.Id();
    const auto above = parent.Id();
    if (!self || !above) {
        return {};
    }
    std::string text;
    if (form == MarkerForm::Ids) {
        text = std::string(MarkerHeader) + platform::FileIdText(self->file) + " " +
               platform::FileIdText(above->file);
    } else if (self->file.high == 0 && above->file.high == 0) {
        text = std::string(InodeMarkerHeader) + std::to_string(self->file.low) + " " +
               std::to_string(above->file.low);
    } else {
        return {};
    }
    return text + " " + SignWithKey(key, text) + "\n";
}

bool IsMarked(const platform::Folder& parent, const platform::Folder& folder,
              const std::string& key) {
    const auto self = folder.Id();
    const auto above = parent.Id();
    if (!IsOwnPrivateFolder(folder) || !self || !above || self->volume != above->volume) {
        return false;
    }
    const platform::UniqueHandle marker = platform::OpenForReadingAt(folder, MarkerName);
    const auto trust = marker.valid() ? platform::TrustOfOpenFile(marker) : std::nullopt;
    if (!trust || !trust->OwnPrivateFile()) {
        return false;
    }
    const auto text = platform::ReadAtMost(marker, 256);
    if (key.empty() || !text) {
        return false;
    }
    const MarkerForm form =
        text->starts_with(InodeMarkerHeader) ? MarkerForm::Inodes : MarkerForm::Ids;
    const std::string wanted = MarkerText(parent, folder, key, form);
    return !wanted.empty() && *text == wanted;
}

// Its files first and its marker last, so that a run killed meanwhile leaves
// a folder still marked (also when a file cannot be deleted), or empty; under
// the name goes only an empty folder, whatever holds the name by now. What a
// placement set aside in it stays while that placement's journal is beside
// it: recovery still needs it there.
void RemoveScratch(const platform::Folder& parent, const std::string& name,
                   const platform::Folder& folder) {
    const auto gone = [&folder](const std::string& child) {
        return DeleteTreeBelow(folder, child) || !folder.Exists(child);
    };
    if (!gone(FilesName) || !gone(AsideName)) {
        return;
    }
    const auto entries = folder.ReadEntries();
    if (!entries) {
        return;
    }
    bool empty = true;
    for (const platform::DirectoryEntry& entry : *entries) {
        std::string journal;
        if (entry.name == MarkerName) {
            continue;
        }
        if (IsTemporaryName(entry.name, journal) && parent.Exists(journal)) {
            empty = false;
        } else if (entry.directory ? !gone(entry.name) : !folder.DeleteFile(entry.name)) {
            empty = false;
        }
    }
    if (empty) {
        folder.DeleteFile(MarkerName);
        parent.RemoveFolder(name);
    }
}

} // namespace

std::string ScratchPrefix() {
    const std::string exe = platform::ExecutablePath();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    return ChangeFileExt(name, "") + ".";
}

ScratchFolder::ScratchFolder(const platform::Folder* beside, Use use) {
    if (beside != nullptr) {
        MakeBeside(*beside, use);
        if (!path_.empty() || use == Use::SetAsideOnly) {
            return;
        }
    }
    MakeInTemporaryFolder();
}

void ScratchFolder::MakeBeside(const platform::Folder& beside, Use use) {
    // A sweep of another copy may take a folder between its making and its
    // locking; then it is made anew.
    for (int attempt = 0; attempt < 3 && path_.empty(); ++attempt) {
        const auto name = beside.CreateUniqueFolder(BesidePrefix);
        auto parent = beside.OpenChild("."); // its own handle: it outlives the step's
        if (!name || !parent) {
            break;
        }
        if (!Make(std::move(*parent), *name, {})) {
            continue;
        }
        const std::string path = platform::HandleReference(files_->handle());
        if (use == Use::SetAsideOnly) {
            path_ = path + "/";
            break;
        }
        // Where the system cannot reach a folder through its handle (no /proc),
        // the archiver could not find it.
        const auto reached = platform::Folder::Open(path);
        if (reached && reached->Id() == files_->Id()) {
            path_ = path + "/";
            break;
        }
        RemoveScratch(*parent_, name_, *folder_);
        files_.reset();
        break;
    }
    reason_.clear();
}

void ScratchFolder::MakeInTemporaryFolder() {
    const std::string parent = GetTempDir();
    for (int attempt = 0; attempt < 3 && path_.empty() && reason_.empty(); ++attempt) {
        const auto made = platform::CreatePrivateDirectory(parent, ScratchPrefix());
        auto folder = made ? platform::Folder::Open(parent) : std::nullopt;
        if (!folder) {
            reason_ = platform::LastErrorText();
            return;
        }
        if (Make(std::move(*folder), made->substr(made->rfind('/') + 1), *made)) {
            path_ = *made + "/" + FilesName + "/";
        }
    }
    if (path_.empty() && reason_.empty()) {
        reason_ = "it was removed while it was made";
    }
}

bool ScratchFolder::Make(platform::Folder parent, const std::string& name,
                         const std::string& path) {
    name_ = name;
    parent_ = std::move(parent);
    folder_ = parent_->OpenChild(name_);
    // Where others write, the name may already hold another's folder.
    const auto trust = folder_ ? platform::TrustOfOpenFile(folder_->handle()) : std::nullopt;
    if (!trust || !IsOwnPrivateFolder(*folder_) || !folder_->Lock(true)) {
        reason_ = platform::LastErrorText();
        if (trust && trust->ownedByMe) {
            parent_->RemoveFolder(name_);
        }
        folder_.reset();
        return false;
    }
    // Unmarked, it is nobody's: a sweep leaves it alone until it is marked.
    if (!folder_->StillThere()) {
        folder_.reset();
        return false;
    }
    std::string keyReason;
    const std::string marker = MarkerText(*parent_, *folder_, PlacementKey(keyReason));
    if (marker.empty() || !platform::CreatePrivateFileAt(*folder_, MarkerName, marker) ||
        !platform::CreatePrivateFolderAt(*folder_, FilesName) ||
        !(files_ = folder_->OpenChild(FilesName))) {
        reason_ = platform::LastErrorText() + (path.empty() ? "" : " (" + path + ")");
        if (parent_->Holds(name_, folder_->handle())) {
            DeleteTreeBelow(*parent_, name_);
        }
        folder_.reset();
        return false;
    }
    return true;
}

ScratchFolder::~ScratchFolder() {
    // Moved away meanwhile (by whoever writes the archive's folder), it stays
    // where it went, and the name is left to whatever holds it now.
    if (files_ && parent_->Holds(name_, folder_->handle())) {
        RemoveScratch(*parent_, name_, *folder_);
    }
}

bool ScratchFolder::LiesIn(const platform::Folder& beside) const {
    if (!files_ || !name_.starts_with(BesidePrefix)) {
        return false;
    }
    const auto here = parent_->Id();
    return here && here == beside.Id() && parent_->Holds(name_, folder_->handle());
}

bool ScratchFolder::SetAside() {
    const auto entries = files_ ? files_->ReadEntries() : std::nullopt;
    if (!entries) {
        return false;
    }
    if (!entries->empty() && !aside_ && platform::CreatePrivateFolderAt(*folder_, AsideName)) {
        aside_ = folder_->OpenChild(AsideName);
    }
    bool emptied = true;
    for (const platform::DirectoryEntry& entry : *entries) {
        // Numbered: a name the last removal left behind is never met again.
        const std::string asideName = std::to_string(++setAside_);
        if (aside_ && files_->MoveFile(entry.name, *aside_, asideName, asideName + ".copy")) {
            asidePending_ = true;
        } else {
            emptied = DeleteTreeBelow(*files_, entry.name) && emptied;
        }
    }
    return emptied;
}

std::jthread ScratchFolder::ClearAsideMeanwhile() {
    if (!asidePending_) {
        return {};
    }
    asidePending_ = false;
    const auto clear = [this] {
        if (const auto entries = aside_->ReadEntries()) {
            for (const platform::DirectoryEntry& entry : *entries) {
                DeleteTreeBelow(*aside_, entry.name);
            }
        }
    };
    try {
        return std::jthread(clear);
    } catch (const std::system_error&) {
        clear();
        return {};
    }
}

std::shared_ptr<ScratchFolder> KeptScratch::Take(const platform::Folder& beside) {
    if (kept_ && (!kept_->LiesIn(beside) || !kept_->SetAside())) {
        kept_.reset();
    }
    return std::move(kept_);
}

void KeptScratch::Keep(std::shared_ptr<ScratchFolder> scratch) {
    if (scratch && !scratch->path().empty()) {
        kept_ = std::move(scratch);
    }
}

// Judged on the open handle (never by name): whatever was renamed into place
// meanwhile is what is judged.
bool IsOwnPrivateFolder(const platform::Folder& folder) {
    const auto trust = platform::TrustOfOpenFile(folder.handle());
    return trust && trust->OwnPrivateFolder();
}

bool IsScratchFolderName(const std::string& name) {
    return name.starts_with(BesidePrefix);
}

int RemoveOrphanScratchFolders(const platform::Folder& folder,
                               const std::vector<std::string>& names) {
    int removed = 0;
    std::string key;
    bool keyRead = false;
    for (const std::string& name : names) {
        // A cheap first look by name; what counts is judged on the handle.
        const auto trust = platform::TrustAt(folder, name);
        if (!trust || !trust->directory || !trust->ownedByMe) {
            continue;
        }
        const auto candidate = folder.OpenChild(name);
        // A live copy holds its folder locked.
        if (!candidate || !IsOwnPrivateFolder(*candidate) || !candidate->Lock(false)) {
            continue;
        }
        if (!keyRead) {
            std::string keyReason;
            key = PlacementKey(keyReason);
            keyRead = true;
        }
        if (IsMarked(folder, *candidate, key)) {
            RemoveScratch(folder, name, *candidate);
            ++removed;
        } else if (IsScratchFolderName(name) && folder.RemoveFolder(name)) {
            // Made by a run killed before it could mark it: still empty (the
            // marker appears whole), and removing an empty folder loses nothing.
            ++removed;
        }
    }
    return removed;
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
    return RemoveOrphanScratchFolders(*temp, candidates);
}
