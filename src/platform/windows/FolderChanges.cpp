#include "platform/FolderChanges.h"

#include "platform/Folder.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

// Windows tells a folder's changes through ReadDirectoryChangesW on a handle
// of the folder, but only to a read that is waiting when they happen (or
// queued in a buffer the system may drop): the interface's promise, that
// every change finished before a Take is in hand, needs an overlapped read
// kept pending between calls, which is not built yet. Without it nothing is
// watched, and the caller reads the folder again as it does where changes
// cannot all be seen.
std::optional<FolderChanges> FolderChanges::Watch(const Folder&, Watching) {
    Fail(ERROR_NOT_SUPPORTED);
    return std::nullopt;
}

bool FolderChanges::Take(std::vector<Change>&) {
    return false;
}

} // namespace platform
