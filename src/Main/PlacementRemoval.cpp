/*
 * Deletes a file only after moving it aside and comparing it with its recorded stamp. RemoveIfSame
 * checks the name, renames the file into the aside folder and hands over to FinishRemoval, which
 * checks again and then deletes it or puts it back. Recovery calls FinishRemoval directly for what
 * a run stopped between those steps left aside.
 */
#include "Main/PlacementRemoval.h"

namespace {

bool Matches(const platform::FileTrust& now, const platform::FileStamp& stamp, Match match) {
    if (platform::SameFileInFolder(now.stamp, stamp)) {
        return true;
    }
    // With 1000 bytes recorded, a file now holding 400 passes if the other conditions hold; one of
    // 1000 or more does not pass here.
    return match == Match::OrCutShort && now.regular && now.links == 1 && now.ownedByMe &&
           now.stamp.id == stamp.id && now.stamp.modified == stamp.modified &&
           now.stamp.size < stamp.size;
}

} // namespace

bool IsStampedFile(const platform::Folder& folder, const std::string& name,
                   const platform::FileStamp& stamp, Match match) {
    const auto now = platform::TrustAt(folder, name);
    return now && Matches(*now, stamp, match);
}

Removal FinishRemoval(const platform::Folder& folder, const std::string& name,
                      const platform::FileStamp& stamp, const platform::Folder& aside,
                      const std::string& asideName, Match match) {
    const auto set = platform::TrustAt(aside, asideName);
    if (!set) {
        return Removal::NotThere;
    }
    if (Matches(*set, stamp, match)) {
        return aside.DeleteFile(asideName) ? Removal::Removed : Removal::Failed;
    }
    // Another file took the name meanwhile: it goes back. Where yet another
    // took the name since, it stays set aside, and the removal is unfinished.
    return aside.RenameNoReplaceTo(asideName, folder, name) ? Removal::NotSame : Removal::Failed;
}

Removal RemoveIfSame(const platform::Folder& folder, const std::string& name,
                     const platform::FileStamp& stamp, const platform::Folder& aside,
                     const std::string& asideName, Match match) {
    const auto before = platform::TrustAt(folder, name);
    if (!before) {
        return Removal::NotThere;
    }
    // This look only spares another file the move; it cannot settle the deletion, as the name may
    // change hands before the rename.
    if (!Matches(*before, stamp, match)) {
        return Removal::NotSame;
    }
    if (!folder.RenameNoReplaceTo(name, aside, asideName)) {
        return Removal::Failed;
    }
    return FinishRemoval(folder, name, stamp, aside, asideName, match);
}
