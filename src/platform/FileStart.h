#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The first bytes of the regular file at path, at most limit of them; fewer
// when the file is shorter. Never follows a link and never blocks on a pipe;
// nothing when path is not a regular file or cannot be read.
std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit);

} // namespace platform
