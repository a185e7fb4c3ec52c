#pragma once

#include <optional>
#include <string>

// The stored name of the first entry that the zip's central directory marks
// as a Unix pipe, if any. libarchive hands such an entry over as an empty
// regular file, so the type is read from the directory itself. Nothing when
// the directory cannot be found: libarchive then reports the archive.
std::optional<std::string> FirstZipPipe(const std::string& path);
