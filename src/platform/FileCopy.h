#pragma once

#include <string>

namespace platform {

// Copies a regular file into a new file (never over an existing one), keeping
// its mode and times. On failure the reason is recorded and no partial copy
// is left behind.
bool CopyToNewFile(const std::string& from, const std::string& to);
// The same with each name relative to an open folder (or AT_FDCWD).
bool CopyToNewFileAt(int fromFolder, const std::string& from, int toFolder, const std::string& to);

} // namespace platform
