/*
 * Watches one folder with inotify and turns the events into changes of named entries. Watch gives
 * nothing for file systems where changes could go unseen. Take then collects what has queued up,
 * without waiting. Once the watch has ended or a read has failed, lost_ stays set and Take returns
 * false from then on: the changes are no longer complete. Subfolders show up as entries, but what
 * happens inside them does not.
 */
#include "platform/FolderChanges.h"

#include "platform/Folder.h"
#include "platform/HandleReference.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {

namespace {

// File systems whose every change passes through this kernel.
bool ChangesAllSeen(int folderFd) {
    struct statfs fs {};
    if (::fstatfs(folderFd, &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    // A network folder, for one, can be changed by another machine without an event here, so types
    // not listed get no watch.
    default:
        return false;
    }
}

constexpr std::uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Not every write: a file being copied in is reported once, when it is closed.
constexpr std::uint32_t kWrites = IN_CLOSE_WRITE | IN_ATTRIB;
// After these the watch sees nothing more.
constexpr std::uint32_t kWatchEnds = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT;

} // namespace

std::optional<FolderChanges> FolderChanges::Watch(const Folder& folder, Watching what) {
    if (!folder.valid() || !ChangesAllSeen(folder.handle().get())) {
        return std::nullopt;
    }
    UniqueHandle fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // Of kWatchEnds only IN_DELETE_SELF has to be asked for; the kernel sends the other three
    // unasked. IN_ONLYDIR refuses anything but a folder.
    const std::uint32_t mask = kNameChanges | IN_DELETE_SELF | IN_ONLYDIR |
                               (what == Watching::NamesAndWrites ? kWrites : 0);
    // The path made by HandleReference leads to the open folder itself, so the watch lands there
    // even if its name has changed.
    if (!fd.valid() ||
        ::inotify_add_watch(fd.get(), HandleReference(folder.handle()).c_str(), mask) < 0) {
        return std::nullopt;
    }
    return FolderChanges(std::move(fd));
}

// Adds to changes and does not clear it. True means that the queue is empty for now; on false,
// changes may still have received the events read before the end.
bool FolderChanges::Take(std::vector<Change>& changes) {
    // The alignment allows the cast to inotify_event below; a read hands over whole events only.
    alignas(inotify_event) char buffer[64 * 1024];
    while (!lost_) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return true;
        }
        if (n <= 0) {
            lost_ = true;
            break;
        }
        for (const char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // len includes the zeros that pad the name, so the next event begins right behind:
            // "a.txt" has len 16, which with the 16-byte header makes a step of 32.
            at += sizeof(inotify_event) + event->len;
            if ((event->mask & kWatchEnds) != 0) {
                // The rest of the buffer is still worked through; the outer loop then ends.
                lost_ = true;
            } else if ((event->mask & kNameChanges) != 0 && event->len > 0) {
                // The last value tells an entry that appeared from one that went. A rename inside
                // the folder arrives as two changes, the old name gone and the new one there.
                changes.push_back({event->name, (event->mask & IN_ISDIR) != 0,
                                   (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0});
            } else if ((event->mask & kWrites) != 0 && event->len > 0) {
                // Events about the watched folder itself, such as IN_ATTRIB, carry no name and are
                // skipped by the len test.
                changes.push_back({event->name, (event->mask & IN_ISDIR) != 0, false, true});
            }
        }
    }
    return false;
}

} // namespace platform
