#pragma once

#include <string>

namespace platform {

// Whether a folder the user chose to watch can be watched: it is followed
// when it is a link, and must be a folder whose entries this process can list
// and open.
struct FolderAccess {
    enum class Kind { Readable, Missing, NotAFolder, Unreadable };
    Kind kind = Kind::Missing;
    bool root = false;  // it is the root of the file system, whatever its name
    std::string reason; // the system's text when Unreadable
};

FolderAccess CheckFolderAccess(const std::string& path);

} // namespace platform
