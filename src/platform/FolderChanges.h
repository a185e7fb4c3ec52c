#pragma once

#include "platform/UniqueHandle.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Folder;

// The names added to and taken from one folder, as the kernel reports them
// (inotify) from the moment of watching on: each change is queued within the
// call that made it, so once the queue is read, every change finished before
// is in hand. Only where the kernel sees every change: on a local file system.
// A network file system's other clients change it unseen.
class FolderChanges {
public:
    struct Change {
        std::string name;
        bool directory = false; // a real folder
        bool added = false;     // false: the name went (unless written)
        bool written = false;   // a file under the name was written and closed, or its
                                // attributes changed (Watching::NamesAndWrites only)
    };

    enum class Watching { Names, NamesAndWrites };

    // Watches folder; nothing where its changes cannot all be seen.
    static std::optional<FolderChanges> Watch(const Folder& folder,
                                              Watching what = Watching::Names);

    // The changes since the last call, in order; false when some may be lost
    // (the queue overflowed, the folder was removed, the watch failed): the
    // folder must then be read again.
    bool Take(std::vector<Change>& changes);

private:
    explicit FolderChanges(UniqueHandle fd) : fd_(std::move(fd)) {}
    UniqueHandle fd_;
    bool lost_ = false; // for good: the watch has ended
    // Where the system has a read outstanding between calls (Windows); goes
    // before fd_ is closed.
    std::shared_ptr<void> pending_;
};

} // namespace platform
