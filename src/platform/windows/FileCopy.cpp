/*
 * Copies one regular file to a name that must not exist yet, given by paths or relative to two
 * open folders. Both entry points open the source without sharing writes, so nobody can open it
 * for writing during the copy, and hand it to CopyInto. That creates the destination, copies the
 * bytes and then the times and attributes. If one of these steps fails, the new file is marked for
 * deletion.
 */
#include "platform/FileCopy.h"

#include "platform/ErrorText.h"
#include "platform/Folder.h"
#include "platform/PathText.h"
#include "platform/windows/Native.h"

#include <vector>

namespace platform {

using namespace windows;

namespace {

// ERROR_SUCCESS, else the error of the first failing read or write.
DWORD CopyContent(NativeHandle source, NativeHandle destination) {
    std::vector<char> buffer(128 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return ::GetLastError();
        }
        // A successful read of no bytes is the end of the file.
        if (got == 0) {
            return ERROR_SUCCESS;
        }
        // Offers the rest again when a write took only part: with 100 bytes read and 60 written,
        // the next one starts at 60 and offers 40.
        for (DWORD done = 0; done < got;) {
            DWORD put = 0;
            if (!::WriteFile(destination, buffer.data() + done, got - done, &put, nullptr)) {
                return ::GetLastError();
            }
            done += put;
        }
    }
}

// Copies the open source into the new file name in folder toFolder; the
// partial copy goes on failure (it is created delete-on-close until whole).
bool CopyInto(const UniqueHandle& source, NativeHandle toFolder, const std::string& to) {
    const auto facts = FactsOf(source.get());
    if (!facts) {
        return false;
    }
    // Only regular files are copied; a folder or reparse point cannot cross.
    if (!facts->Regular()) {
        // The two errors tell a folder from the other things that are refused, such as links.
        return Fail(facts->Directory() ? ERROR_DIRECTORY : ERROR_NOT_SAME_DEVICE);
    }
    RelativeOpen how;
    how.access = GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES;
    // Nobody else can open the copy while it is unfinished.
    how.share = 0;
    // Creation fails if the name exists, so an existing file is not overwritten, and the clean-up
    // below can only hit the file made here.
    how.disposition = FILE_CREATE;
    how.options = FILE_NON_DIRECTORY_FILE;
    // The read-only mark is left out here and follows with the basic information at the end.
    how.attributes = facts->attributes &
                     (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL);
    UniqueHandle destination = OpenRelative(toFolder, to, how);
    if (!destination.valid()) {
        return false;
    }
    FILE_BASIC_INFO basic{};
    DWORD error = CopyContent(source.get(), destination.get());
    if (error == ERROR_SUCCESS &&
        ::GetFileInformationByHandleEx(source.get(), FileBasicInfo, &basic, sizeof basic)) {
        // The times and the read-only mark go last: read-only first would stop the writes.
        basic.ChangeTime.QuadPart = 0;
        // A ChangeTime of zero leaves that time to the file system; the other times and the
        // attributes are those of the source.
        if (!::SetFileInformationByHandle(destination.get(), FileBasicInfo, &basic, sizeof basic)) {
            error = ::GetLastError();
        }
    } else if (error == ERROR_SUCCESS) {
        // The content is whole, but the source's times could not be read; that also fails the
        // copy.
        error = ::GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        // Needs the DELETE access asked for above. The file disappears when the handle closes on
        // return.
        FILE_DISPOSITION_INFO gone{TRUE};
        ::SetFileInformationByHandle(destination.get(), FileDispositionInfo, &gone, sizeof gone);
        return Fail(error);
    }
    // A failing close fails the copy too.
    return destination.close() || FailLast();
}

RelativeOpen SourceOpen() {
    RelativeOpen how;
    how.access = GENERIC_READ;
    // The same sharing as in CopyToNewFile, so both ways keep new writers out.
    how.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    how.options = FILE_NON_DIRECTORY_FILE;
    return how;
}

} // namespace

bool CopyToNewFile(const std::string& from, const std::string& to) {
    const UniqueHandle source =
        OpenPath(from, GENERIC_READ, false, FILE_SHARE_READ | FILE_SHARE_DELETE);
    if (!source.valid()) {
        return false;
    }
    const std::string folderPath = FolderOf(to);
    // A bare name such as "a.txt" has no folder part and goes into the current folder.
    const auto folder = Folder::Open(folderPath.empty() ? std::string(".") : folderPath);
    if (!folder) {
        return false;
    }
    // For "dir/a.txt" the slash is at 3 and the name starts at 4. Without a slash npos + 1 wraps
    // to 0, and the whole text is the name.
    return CopyInto(source, folder->handle().get(), to.substr(to.rfind('/') + 1));
}

bool CopyToNewFileAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                     const std::string& to) {
    const UniqueHandle source = OpenRelative(fromFolder.handle().get(), from, SourceOpen());
    return source.valid() && CopyInto(source, toFolder.handle().get(), to);
}

} // namespace platform
