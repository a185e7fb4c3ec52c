/*
 * Picks where a program keeps one of its own files, beside the executable or in the user's
 * folders; the path is only computed here, and MakeParentFolder makes the folder.
 */
#include "platform/ProgramFiles.h"

#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/PrivateFile.h"

namespace platform {

std::string ProgramFilePath(const std::string& executable, const std::string& beside,
                            UserFolder folder) {
    if (KeepsFilesBeside(executable)) {
        return beside;
    }
    const std::string user = folder == UserFolder::Config ? UserConfigFolder() : UserStateFolder();
    if (user.empty()) {
        return beside;
    }
    // Only the file name is carried over: "/opt/app/run.log" with "/home/u/.local/state" gives
    // "/home/u/.local/state/autounpack/run.log".
    return user + "/" + kUserFolderName + "/" + beside.substr(beside.rfind('/') + 1);
}

bool MakeParentFolder(const std::string& path) {
    const std::string parent = FolderOf(path);
    return Folder::Open(parent).has_value() || CreateDirectories(parent, 0700);
}

} // namespace platform
