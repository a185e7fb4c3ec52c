#pragma once

#include <optional>
#include <string>

namespace platform {

class Folder;

// The user's own configuration folder: $XDG_CONFIG_HOME when set and
// absolute, else $HOME/.config; empty when neither is known.
std::string UserConfigFolder();

// The content of a file only this user may write (a regular file of theirs,
// not writable by group or others) of at most limit bytes; nothing otherwise.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::size_t limit);
// Writes data to a new file at path, mode 0600, never over an existing one,
// making missing parent folders with mode 0700; synced before it returns.
bool CreatePrivateFile(const std::string& path, const std::string& data);
// The same for a new file name in folder, not synced; it appears whole.
bool CreatePrivateFileAt(const Folder& folder, const std::string& name, const std::string& data);
// A new folder name in folder, mode 0700.
bool CreatePrivateFolderAt(const Folder& folder, const std::string& name);
// Bytes from the system's random source.
std::optional<std::string> RandomBytes(std::size_t count);

} // namespace platform
