#pragma once

#include "platform/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// What tells whether a folder's list of names may have changed: the folder
// itself and the times the file system sets whenever a name in it is added,
// removed or renamed. The path may be a link to a folder.
struct FolderStamp {
    FileIdentity identity;
    std::int64_t modifiedNs = 0; // since the epoch
    std::int64_t changedNs = 0;

    bool operator==(const FolderStamp&) const = default;
};

// Nothing when the path is not a folder or cannot be read.
std::optional<FolderStamp> FolderStampOf(const std::string& path);

// The wall-clock time now, on the scale of the stamps.
std::int64_t WallClockNs();

} // namespace platform
