#pragma once

#include "UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>

// Folders and files reached one name at a time from a folder's handle, never
// through a link or reparse point, so that nothing is created outside the
// folder the walk began at. A name is one component: one holding a
// separator, or "." or "..", is refused.

// The destination folder itself, created with its missing parents: a path
// the program chose, not the archive. None, with a reason, when it cannot be.
UniqueHandle OpenDestinationFolder(const std::string& path, std::string& reason);

// Another handle on the same folder, for another thread.
UniqueHandle ShareFolder(NativeHandle folder, std::string& reason);

// The folder name in parent, made when missing (made then says so). None,
// with a reason, when a file, link or reparse point of that name is in the way.
UniqueHandle OpenOrMakeFolderAt(NativeHandle parent, const std::string& name, bool& made,
                                std::string& reason);

struct NewFileAt {
    UniqueHandle file;
    // The size of a file of that name that was removed first.
    std::optional<std::uint64_t> replacedSize;
    // Not replaced: a file, link or reparse point of that name is in the way.
    bool inUse = false;
};

// A new, empty regular file name in folder, open for writing, with the
// permission bits mode (POSIX, less the umask); a file, link or reparse point
// of that name is removed first when replace is set (else inUse), never
// followed; a folder of that name is refused ("a folder of that name exists").
NewFileAt CreateFileAt(NativeHandle folder, const std::string& name, unsigned mode, bool replace,
                       std::string& reason);

// Whether what is created in folder takes its permissions from the folder
// (a POSIX default ACL; on Windows, always) rather than from mode and umask.
bool FolderHandsDownPermissions(NativeHandle folder);
