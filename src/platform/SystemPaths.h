#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// $TMPDIR when set and absolute, else "/tmp"; always with a trailing '/'.
std::string TempPath();

// Creates a new folder parent + prefix + random suffix, atomically and with
// mode 0700 (mkdtemp); a missing parent is made first, with its missing
// parents (mode 0700). Returns its path without a trailing '/', or nothing
// (the reason is then in LastErrorText()).
std::optional<std::string> CreatePrivateDirectory(const std::string& parent,
                                                  const std::string& prefix);

// Full path of the running executable, as it was at the first call: the
// program makes that call first thing, so the path stays right for its whole
// life even when the file is replaced or deleted meanwhile.
std::string ExecutablePath();
// The same, never redirected by tests: where the program's own modules lie.
const std::string& RealExecutablePath();
// Tests point the program at a folder of their own; empty restores the real path.
void OverrideExecutablePathForTesting(const std::string& path);

// Bytes available to an unprivileged user on the file system holding path;
// nothing when it cannot be asked (the reason is then in LastErrorText()).
std::optional<std::uint64_t> FreeBytes(const std::string& path);

} // namespace platform
