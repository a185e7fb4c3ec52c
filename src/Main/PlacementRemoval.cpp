#include "Main/PlacementRemoval.h"

Removal FinishRemoval(const platform::Folder& folder, const std::string& name,
                      const platform::FileStamp& stamp, const std::string& asideName) {
    const auto aside = platform::StampAt(folder, asideName);
    if (!aside) {
        return Removal::NotThere;
    }
    if (platform::SameFileInFolder(*aside, stamp)) {
        return folder.DeleteFile(asideName) ? Removal::Removed : Removal::Failed;
    }
    // Another file took the name meanwhile: this one stays under the private
    // name, where nothing of ours ever deletes a file that is not its own.
    folder.RenameNoReplace(asideName, name);
    return Removal::NotSame;
}

Removal RemoveIfSame(const platform::Folder& folder, const std::string& name,
                     const platform::FileStamp& stamp, const std::string& asideName) {
    const auto before = platform::StampAt(folder, name);
    if (!before) {
        return Removal::NotThere;
    }
    if (!platform::SameFileInFolder(*before, stamp)) {
        return Removal::NotSame;
    }
    if (!folder.RenameNoReplace(name, asideName)) {
        return Removal::Failed;
    }
    return FinishRemoval(folder, name, stamp, asideName);
}
