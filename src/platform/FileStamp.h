#pragma once

#include "platform/FileIdentity.h"
#include "platform/FileTime.h"
#include "platform/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Folder;

// What tells one file from another that took its name: where it lies (volume,
// file id), and its size and modification time, which a rename keeps.
struct FileStamp {
    std::uint64_t volume = 0;
    FileId id;
    std::uint64_t size = 0;
    FileTime modified;

    bool operator==(const FileStamp&) const = default;
};

// Whether two stamps of names in one folder are of the same file. A folder
// lies on one file system, whose device number may be another after a
// restart (loop and mapped devices are numbered anew), so it is left out.
// (Its id, size and modification time decide.)
bool SameFileInFolder(const FileStamp& a, const FileStamp& b);

// What the program asks before it trusts a file it finds.
struct FileTrust {
    FileStamp stamp;
    bool regular = false;
    bool directory = false;
    // The system answers who may do what (POSIX: owner and mode bits;
    // Windows: owner and access list).
    bool ownedByMe = false;      // its owner is the user this process runs as
    bool othersMayWrite = false; // someone but its owner may write it
    bool ownerOnly = false;      // its owner may read, write and enter it, and no one else may
    std::uint64_t links = 0;
    std::uint64_t blocks = 0; // in 512-byte units
    // When its metadata last changed: with the stamp, tells a file unchanged.
    FileTime changed;

    // A regular file of this user, one name only, that no one else may write.
    bool OwnPrivateFile() const { return regular && ownedByMe && !othersMayWrite && links == 1; }
    // A folder of this user that no one else may read, write or enter.
    bool OwnPrivateFolder() const { return directory && ownedByMe && ownerOnly; }
};

// Of an open file, and of name in folder (never through a link).
std::optional<FileTrust> TrustOfOpenFile(const UniqueHandle& file);
std::optional<FileTrust> TrustAt(const Folder& folder, const std::string& name);
std::optional<FileStamp> StampAt(const Folder& folder, const std::string& name);

// Opens name in folder for reading: never a link, never blocking on a pipe.
UniqueHandle OpenForReadingAt(const Folder& folder, const std::string& name);
// The whole of file when it holds at most limit bytes; nothing when it holds
// more (the rest is never read) or cannot be read.
std::optional<std::string> ReadAtMost(const UniqueHandle& file, std::size_t limit);

} // namespace platform
