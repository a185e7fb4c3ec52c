#pragma once

#include <string>

namespace platform {

class Folder;

// Copies a regular file into a new file (never over an existing one), keeping
// its mode and times. On failure the reason is recorded and no partial copy
// is left behind.
bool CopyToNewFile(const std::string& from, const std::string& to);
// The same with each name relative to an open folder.
bool CopyToNewFileAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                     const std::string& to);

} // namespace platform
