#pragma once

#include "platform/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Folder;

// What tells one file from another that took its name: where it lies (device,
// inode), and its size and modification time, which a rename keeps.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

// Whether two stamps of names in one folder are of the same file. A folder
// lies on one file system, whose device number may be another after a
// restart (loop and mapped devices are numbered anew), so it is left out.
bool SameFileInFolder(const FileStamp& a, const FileStamp& b);

// What the program asks before it trusts a file it finds.
struct FileTrust {
    FileStamp stamp;
    bool regular = false;
    bool directory = false;
    unsigned owner = 0;
    unsigned mode = 0; // permission bits
    std::uint64_t links = 0;
    std::uint64_t blocks = 0; // in 512-byte units
    // When its inode last changed: with the stamp, tells a file unchanged.
    long long changedSeconds = 0;
    long changedNanoseconds = 0;

    // A regular file of this user, one name only, that no one else may write.
    bool OwnPrivateFile() const;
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
