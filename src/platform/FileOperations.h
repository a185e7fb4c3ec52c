#pragma once

#include <string>
#include <string_view>

namespace platform {

// Each returns true on success; on failure the reason is in LastErrorText().
bool DeleteFile(const std::string& path);      // unlink; never a folder
bool RemoveDirectory(const std::string& path); // rmdir of an empty folder
bool MakeWritable(const std::string& path);    // chmod u+w; a link is left alone
bool CreateDirectories(const std::string& path, unsigned mode = 0777); // with missing parents

// Moves a file without replacing an existing one (rename with no-replace);
// across file systems a copy that keeps mode and times, then removal of the
// source. A failed copy leaves no partial file at the destination.
bool MoveFile(const std::string& from, const std::string& to);

// Appends data to a file, creating it (mode 0666 less the umask) when missing.
bool AppendToFile(const std::string& path, std::string_view data);

// The reason of the calling thread's last failure above (strerror of errno).
std::string LastErrorText();

} // namespace platform
