/*
 * Tells what a path names by opening it for its attributes alone and reading the facts from that
 * handle, so the fields of one answer belong to the same file. Nothing is reported as an error:
 * what cannot be opened or queried gives default attributes, or false from
 * DirectoryExistsFollowingLink.
 */
#include "platform/FileAttributes.h"

#include "platform/PathText.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

FileAttributes GetFileAttributes(const std::string& path) {
    FileAttributes attributes;
    const std::string trimmed = WithoutTrailingSlashes(path);
    // An empty path stops here, before an open, and valid is not set.
    if (trimmed.empty()) {
        return attributes;
    }
    const UniqueHandle handle = OpenPath(trimmed, FILE_READ_ATTRIBUTES);
    const auto facts = handle.valid() ? FactsOf(handle.get()) : std::nullopt;
    if (!facts) {
        return attributes;
    }
    attributes.valid = true;
    attributes.directory = facts->Directory();
    // Set for each kind of reparse point, so for a junction as well as a symbolic link.
    attributes.symlink = facts->ReparsePoint();
    attributes.hidden = (facts->attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    attributes.readOnly = (facts->attributes & FILE_ATTRIBUTE_READONLY) != 0;
    attributes.size = facts->size;
    attributes.modified = facts->modified;
    return attributes;
}

bool DirectoryExistsFollowingLink(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // The last argument asks for the link's target, so a link to a folder counts as a folder here.
    const UniqueHandle handle = OpenPath(path, FILE_READ_ATTRIBUTES, true);
    const auto facts = handle.valid() ? FactsOf(handle.get()) : std::nullopt;
    return facts && (facts->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace platform
