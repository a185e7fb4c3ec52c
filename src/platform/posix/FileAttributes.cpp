/*
 * Describes what a path names from a single stat call: GetFileAttributes reports on a link itself,
 * DirectoryExistsFollowingLink on its target.
 */
#include "platform/FileAttributes.h"

#include "platform/PathText.h"
#include "platform/posix/StatFields.h"

#include <sys/stat.h>

namespace platform {

FileAttributes GetFileAttributes(const std::string& path) {
    FileAttributes attributes;
    // With a trailing slash, lstat would follow a link to a folder.
    const std::string trimmed = WithoutTrailingSlashes(path);
    struct stat status {};
    if (trimmed.empty() || ::lstat(trimmed.c_str(), &status) != 0) {
        return attributes;
    }
    attributes.valid = true;
    attributes.directory = S_ISDIR(status.st_mode);
    attributes.symlink = S_ISLNK(status.st_mode);
    attributes.readOnly = (status.st_mode & S_IWUSR) == 0;
    attributes.size = static_cast<std::uint64_t>(status.st_size);
    attributes.modified = TimeOf(status.st_mtim);
    std::string::size_type slash = trimmed.rfind('/');
    // In "/home/u/.cache" the last slash is at 7, so the name starts at 8, with a dot; a path
    // without a slash is all name.
    std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    attributes.hidden = nameStart < trimmed.size() && trimmed[nameStart] == '.';
    return attributes;
}

bool DirectoryExistsFollowingLink(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace platform
