#include "Main/PlacementRemoval.h"

#include "platform/SystemPaths.h"

namespace {

bool Matches(const platform::FileTrust& now, const platform::FileStamp& stamp, Match match) {
    if (platform::SameFileInFolder(now.stamp, stamp)) {
        return true;
    }
    return match == Match::OrCutShort && now.regular && now.links == 1 &&
           now.owner == platform::CurrentUserId() && now.stamp.inode == stamp.inode &&
           now.stamp.modifiedSeconds == stamp.modifiedSeconds &&
           now.stamp.modifiedNanoseconds == stamp.modifiedNanoseconds &&
           now.stamp.size < stamp.size;
}

} // namespace

bool IsStampedFile(const platform::Folder& folder, const std::string& name,
                   const platform::FileStamp& stamp, Match match) {
    const auto now = platform::TrustAt(folder, name);
    return now && Matches(*now, stamp, match);
}

Removal FinishRemoval(const platform::Folder& folder, const std::string& name,
                      const platform::FileStamp& stamp, const std::string& asideName, Match match) {
    const auto aside = platform::TrustAt(folder, asideName);
    if (!aside) {
        return Removal::NotThere;
    }
    if (Matches(*aside, stamp, match)) {
        return folder.DeleteFile(asideName) ? Removal::Removed : Removal::Failed;
    }
    // Another file took the name meanwhile: this one stays under the private
    // name, where nothing of ours ever deletes a file that is not its own.
    folder.RenameNoReplace(asideName, name);
    return Removal::NotSame;
}

Removal RemoveIfSame(const platform::Folder& folder, const std::string& name,
                     const platform::FileStamp& stamp, const std::string& asideName, Match match) {
    const auto before = platform::TrustAt(folder, name);
    if (!before) {
        return Removal::NotThere;
    }
    if (!Matches(*before, stamp, match)) {
        return Removal::NotSame;
    }
    if (!folder.RenameNoReplace(name, asideName)) {
        return Removal::Failed;
    }
    return FinishRemoval(folder, name, stamp, asideName, match);
}
