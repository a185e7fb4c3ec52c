#pragma once

#include <string>

namespace platform {

// The path without trailing '/' (but "/" stays "/"), so that lstat does not
// follow a link named with a trailing slash.
inline std::string WithoutTrailingSlashes(const std::string& path) {
    std::string::size_type end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return path.empty() ? path : std::string("/");
    }
    return path.substr(0, end + 1);
}

// The folder part of a path ("" for a bare name, "/" for a name in the root).
inline std::string FolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace platform
