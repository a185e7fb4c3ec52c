#pragma once

#include "platform/UniqueHandle.h"

#include <functional>
#include <string>

namespace platform {

struct DirectoryEntry {
    std::string name;       // no folder part
    bool directory = false; // a real folder; a link to a folder is not one
};

// Visits every entry of one folder but "." and "..", in the order the file
// system returns them. The visitor returns false to end the enumeration early.
// The folder handle is closed on every path out. Returns false when the
// folder could not be opened or read to its end.
bool EnumerateDirectory(const std::string& folder,
                        const std::function<bool(const DirectoryEntry&)>& visit);
// The same for an open folder, which stays open and unmoved.
bool EnumerateDirectoryAt(const UniqueHandle& folder,
                          const std::function<bool(const DirectoryEntry&)>& visit);

} // namespace platform
