#pragma once

#include "platform/FileTime.h"

#include <cstdint>
#include <string>

namespace platform {

// What the program asks of a path, read with lstat: a link is never followed
// and counts as a file.
struct FileAttributes {
    bool valid = false;     // false: the path does not exist or cannot be read
    bool directory = false; // a real folder (not a link to one)
    bool hidden = false;    // the name begins with '.'
    bool readOnly = false;  // the owner-write bit is clear
    bool symlink = false;
    std::uint64_t size = 0;
    FileTime modified; // last modification time
};

FileAttributes GetFileAttributes(const std::string& path);

// True when a file (anything that is not a folder) exists at the path.
bool FileExists(const std::string& path);
// True when a real folder exists at the path.
bool DirectoryExists(const std::string& path);
// True when a folder exists at the path, also when the path is a link to one.
// For a folder the user chose to watch, which may be a link.
bool DirectoryExistsFollowingLink(const std::string& path);

} // namespace platform
