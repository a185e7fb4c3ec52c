#include "platform/FolderChanges.h"

#include "platform/Folder.h"
#include "platform/windows/Native.h"

#include <vector>

namespace platform {

using namespace windows;

namespace {

constexpr DWORD kNameChanges = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
// A file being copied in is reported as it is written and when its size or
// attributes change.
constexpr DWORD kWrites =
    FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES;
constexpr std::size_t kBufferSize = 64 * 1024;
constexpr ULONG kRemoteDevice = 0x10; // FILE_REMOTE_DEVICE

// The read the system keeps outstanding: its buffer and OVERLAPPED must stay
// where they are until it has ended, so it is cancelled and waited for
// before they go (and before the folder's handle is closed).
struct PendingRead {
    NativeHandle folder = NoHandle();
    DWORD filter = 0;
    bool started = false;
    OVERLAPPED overlapped{};
    alignas(DWORD) unsigned char buffer[kBufferSize];

    bool Start() {
        overlapped = OVERLAPPED{};
        started = ::ReadDirectoryChangesW(folder, buffer, sizeof buffer, FALSE, filter, nullptr,
                                          &overlapped, nullptr) != 0;
        return started;
    }
    ~PendingRead() {
        if (started) {
            DWORD ignored = 0;
            ::CancelIoEx(folder, &overlapped);
            ::GetOverlappedResult(folder, &overlapped, &ignored, TRUE);
        }
    }
};

// Where every change passes through this machine's file system driver: a
// local volume, not a share other machines write.
bool ChangesAllSeen(NativeHandle folder) {
    struct {
        ULONG deviceType;
        ULONG characteristics;
    } device{};
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtQueryVolumeInformationFile(
        folder, &status, &device, sizeof device,
        static_cast<FS_INFORMATION_CLASS>(4 /* FileFsDeviceInformation */));
    return result >= 0 && (device.characteristics & kRemoteDevice) == 0;
}

bool IsRealFolder(NativeHandle folder, const std::string& name) {
    RelativeOpen how;
    how.access = FILE_READ_ATTRIBUTES;
    const UniqueHandle entry = OpenRelative(folder, name, how);
    const auto facts = entry.valid() ? FactsOf(entry.get()) : std::nullopt;
    return facts && facts->Directory();
}

} // namespace

std::optional<FolderChanges> FolderChanges::Watch(const Folder& folder, Watching what) {
    if (!folder.valid() || !ChangesAllSeen(folder.handle().get())) {
        return std::nullopt;
    }
    RelativeOpen how;
    how.access = FILE_LIST_DIRECTORY;
    how.options = FILE_DIRECTORY_FILE;
    how.overlapped = true;
    UniqueHandle watched = OpenRelative(folder.handle().get(), "", how);
    if (!watched.valid()) {
        return std::nullopt;
    }
    auto pending = std::make_shared<PendingRead>();
    pending->folder = watched.get();
    pending->filter = kNameChanges | (what == Watching::NamesAndWrites ? kWrites : 0);
    // Watching begins with the first read: from then on the system keeps
    // every change until the next read takes it.
    if (!pending->Start()) {
        FailLast();
        return std::nullopt;
    }
    FolderChanges changes(std::move(watched));
    changes.pending_ = pending;
    return changes;
}

bool FolderChanges::Take(std::vector<Change>& changes) {
    auto* pending = static_cast<PendingRead*>(pending_.get());
    while (!lost_ && pending != nullptr) {
        // Asked of the system first: a completion it has queued for this
        // thread is delivered on the way back. A folder removed while
        // watched is gone for good (Windows: deletion pending while this
        // handle stays; Wine: no links left), whether or not the read says so.
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(fd_.get(), FileStandardInfo, &standard,
                                            sizeof standard) ||
            standard.DeletePending || standard.NumberOfLinks == 0) {
            lost_ = true;
            break;
        }
        DWORD length = 0;
        if (!::GetOverlappedResult(fd_.get(), &pending->overlapped, &length, FALSE)) {
            if (::GetLastError() == ERROR_IO_INCOMPLETE) {
                return true;
            }
            // The folder went, or the system dropped changes (ERROR_NOTIFY_ENUM_DIR).
            pending->started = false;
            lost_ = true;
            break;
        }
        pending->started = false;
        if (length == 0) {
            // More changes than the buffer held: they are lost.
            lost_ = true;
            break;
        }
        std::vector<unsigned char> copy(pending->buffer, pending->buffer + length);
        if (!pending->Start()) {
            lost_ = true;
        }
        for (std::size_t at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= copy.size();) {
            const auto* event = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(copy.data() + at);
            const std::string name =
                Narrow(std::wstring_view(event->FileName, event->FileNameLength / sizeof(wchar_t)));
            switch (event->Action) {
            case FILE_ACTION_ADDED:
            case FILE_ACTION_RENAMED_NEW_NAME:
                changes.push_back({name, IsRealFolder(fd_.get(), name), true});
                break;
            case FILE_ACTION_REMOVED:
            case FILE_ACTION_RENAMED_OLD_NAME:
                changes.push_back({name, false, false});
                break;
            case FILE_ACTION_MODIFIED:
                if ((pending->filter & kWrites) != 0) {
                    changes.push_back({name, IsRealFolder(fd_.get(), name), false, true});
                }
                break;
            default:
                break;
            }
            if (event->NextEntryOffset == 0) {
                break;
            }
            at += event->NextEntryOffset;
        }
    }
    return false;
}

} // namespace platform
