/*
 * Sorts a path into readable folder, unreadable, or not a folder, and notes whether it is the root
 * of a volume. Attributes are asked first, then the folder is really opened, since visible
 * attributes do not prove that it can be listed.
 */
#include "platform/FolderAccess.h"

#include "platform/ErrorText.h"
#include "platform/windows/Native.h"

namespace platform {

using namespace windows;

FolderAccess CheckFolderAccess(const std::string& path) {
    FolderAccess access;
    if (path.empty()) {
        return access;
    }
    const std::wstring wide = LongPath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        // A path that does not exist is no access problem: the result keeps its initial kind, as
        // for an empty path.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_DIRECTORY) {
            access.kind = FolderAccess::Kind::Unreadable;
            access.reason = ErrorNumberText(static_cast<int>(error));
        }
        return access;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        access.kind = FolderAccess::Kind::NotAFolder;
        return access;
    }
    // A volume's root: the folder whose volume path is its own path.
    wchar_t volume[MAX_PATH + 1] = {};
    const UniqueHandle folder = OpenPath(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE, true);
    if (::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) {
        std::wstring root(volume);
        std::wstring self = wide;
        while (!root.empty() && root.back() == L'\\') {
            root.pop_back();
        }
        while (!self.empty() && self.back() == L'\\') {
            self.pop_back();
        }
        if (root.starts_with(L"\\\\?\\")) {
            root.erase(0, 4);
        }
        if (self.starts_with(L"\\\\?\\")) {
            self.erase(0, 4);
        }
        // Ordinal and ignoring case, so d: equals D: whatever the user's locale.
        access.root =
            ::CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), self.c_str(),
                                   static_cast<int>(self.size()), TRUE) == CSTR_EQUAL;
    }
    // Listing and looking at what is listed.
    if (!folder.valid()) {
        access.kind = FolderAccess::Kind::Unreadable;
        access.reason = ErrorNumberText(static_cast<int>(::GetLastError()));
        return access;
    }
    access.kind = FolderAccess::Kind::Readable;
    return access;
}

} // namespace platform
