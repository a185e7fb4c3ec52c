#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"
#include "platform/UniqueHandle.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry;

// An open folder. Everything below works on names relative to it, so a folder
// that is renamed meanwhile is still the same folder, and a path of any length
// is reached one component at a time. Links are never followed below it.
// Each call returns false (or nothing) on failure, with the reason in
// LastErrorText().
class Folder {
public:
    Folder() = default;

    // The folder at path; a link given as the path itself is followed.
    static std::optional<Folder> Open(const std::string& path);
    // The real folder name inside this one (never through a link).
    std::optional<Folder> OpenChild(const std::string& name) const;
    // The folder at relative (components separated by '/') below this one.
    std::optional<Folder> OpenBelow(const std::string& relative) const;

    bool valid() const { return handle_.valid(); }
    const UniqueHandle& handle() const { return handle_; }

    // Every entry but "." and "..", in the order of the file system.
    bool Enumerate(const std::function<bool(const DirectoryEntry&)>& visit) const;
    // All of them, read in full; nothing when the folder cannot be read to its end.
    std::optional<std::vector<DirectoryEntry>> ReadEntries() const;

    struct EntryStatus {
        bool directory = false;
        bool regular = false;
        std::uint64_t size = 0;
        std::uint64_t blocks = 0; // in 512-byte units
        bool ownedByMe = false;   // its owner is the user this process runs as
        FileTime modified;
    };
    std::optional<EntryStatus> Status(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // Whether name in this folder is the file open as file.
    bool Holds(const std::string& name, const UniqueHandle& file) const;

    // Moves name (in this folder) to toName in to, never replacing anything.
    // Across file systems the file is copied to tempName in to (which must not
    // exist), keeping mode and times, then renamed to toName, and only then is
    // the source removed: toName never shows less than the whole file.
    bool MoveFile(const std::string& name, const Folder& to, const std::string& toName,
                  const std::string& tempName) const;
    // Renames within this folder without replacing.
    bool RenameNoReplace(const std::string& name, const std::string& newName) const;
    // Renames name to newName in to (on the same file system), without
    // replacing and without copying.
    bool RenameNoReplaceTo(const std::string& name, const Folder& to,
                           const std::string& newName) const;
    bool DeleteFile(const std::string& name) const;
    bool RemoveFolder(const std::string& name) const;
    // Gives the owner full rights to the subfolder name: changed through a
    // handle of that folder, never through a name or a link.
    bool MakeOwnerWritable(const std::string& name) const;
    bool MakeSelfOwnerWritable() const;

    // A new file with a unique name prefix + random + suffix, opened for
    // writing; name receives the name chosen.
    UniqueHandle CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                  std::string& name) const;
    // The same, held with an exclusive LockFile lock from before its name
    // appears, so that no one who honours the lock ever finds it unlocked.
    UniqueHandle CreateUniqueLockedFile(const std::string& prefix, const std::string& suffix,
                                        std::string& name) const;
    // A new file without a name (mode 0600), opened for reading and writing;
    // invalid where the file system has none.
    UniqueHandle CreateUnnamedFile() const;
    // Gives such a file name in this folder, never replacing anything; false
    // when it cannot (also where there is no /proc to link it through).
    bool LinkUnnamedFile(const UniqueHandle& file, const std::string& name) const;
    // A new private folder (mode 0700) named prefix + random; its name, or
    // nothing.
    std::optional<std::string> CreateUniqueFolder(const std::string& prefix) const;
    // An existing regular file opened for reading and writing (never a link).
    UniqueHandle OpenFileForUpdate(const std::string& name) const;

    // Writes the folder's entries to the disk.
    bool Sync() const;
    // Writes everything of the file system holding this folder to the disk.
    bool SyncFileSystem() const;
    // Whether other lies on the same file system.
    bool SameFileSystem(const Folder& other) const;
    // False when the folder was removed meanwhile.
    bool StillThere() const;
    // The folder's volume and id, to tell whether another handle is the same folder.
    using Identity = FileIdentity;
    std::optional<Identity> Id() const;
    // Locks the folder for this process's life of the handle; false when
    // another holds it and wait is false.
    bool Lock(bool wait) const;

    struct Room {
        std::uint64_t freeBytes = 0;
        std::uint64_t freeInodes = 0;
        bool inodesCounted = false;   // false: the file system has no inode limit
        std::uint64_t totalBytes = 0; // the file system's size
        std::uint64_t totalInodes = 0;
    };
    std::optional<Room> FreeRoom() const;

private:
    explicit Folder(NativeHandle handle) : handle_(handle) {}
    UniqueHandle handle_;
};

// Writes all of data to file; false with the reason recorded.
bool WriteAll(const UniqueHandle& file, const std::string& data);
// Writes the file's content to the disk.
bool SyncFile(const UniqueHandle& file);
// Locks an open file exclusively; false when another holds it and wait is false.
bool LockFile(const UniqueHandle& file, bool wait);

} // namespace platform
