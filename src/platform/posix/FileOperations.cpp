/*
 * Deletes, creates, unlocks for writing and appends to files and folders named by path, using
 * plain POSIX calls. A false return goes with an error number handed to RecordError, so the reason
 * can be asked for afterwards. Succeeded turns the 0 or -1 of a single system call into that
 * convention; CreateDirectories and AppendToFile judge several calls and record the error
 * themselves.
 */
#include "platform/FileOperations.h"

#include "platform/ErrorText.h"
#include "platform/PathText.h"
#include "platform/UniqueHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool Succeeded(int result) {
    if (result == 0) {
        return true;
    }
    RecordError(errno);
    return false;
}

} // namespace

bool DeleteFile(const std::string& path) {
    return Succeeded(::unlink(path.c_str()));
}

bool RemoveDirectory(const std::string& path) {
    return Succeeded(::rmdir(path.c_str()));
}

bool MakeWritable(const std::string& path) {
    // With a trailing slash lstat would follow a link to a folder, and the link check below would
    // miss it.
    const std::string trimmed = WithoutTrailingSlashes(path);
    struct stat status {};
    if (!Succeeded(::lstat(trimmed.c_str(), &status))) {
        return false;
    }
    // chmod follows links, so a link is reported as done instead of changing the rights of its
    // target.
    if (S_ISLNK(status.st_mode) || (status.st_mode & S_IWUSR) != 0) {
        return true;
    }
    // The mask drops the file type bits and keeps all rights and special bits: 0444 becomes 0644.
    return Succeeded(::chmod(trimmed.c_str(), (status.st_mode & 07777) | S_IWUSR));
}

bool CreateDirectories(const std::string& path, unsigned mode) {
    const std::string trimmed = WithoutTrailingSlashes(path);
    if (trimmed.empty()) {
        RecordError(ENOENT);
        return false;
    }
    int firstError = 0;
    std::string::size_type end = 0;
    do {
        // Starting one past the last slash skips a leading one: "/a/b" makes "/a", then "/a/b",
        // where find returns npos and the loop ends.
        end = trimmed.find('/', end + 1);
        const std::string part = trimmed.substr(0, end);
        // An error does not stop the loop, because a parent that exists may still refuse mkdir
        // with something other than EEXIST. The stat below decides; the first error is kept for
        // the report.
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST && firstError == 0) {
            firstError = errno;
        }
    } while (end != std::string::npos);

    struct stat status {};
    if (::stat(trimmed.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return true;
    }
    // ENOTDIR fits the case where no mkdir gave another error, as when a plain file already has
    // the name.
    RecordError(firstError != 0 ? firstError : ENOTDIR);
    return false;
}

bool AppendToFile(const std::string& path, std::string_view data) {
    UniqueHandle file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file.valid()) {
        RecordError(errno);
        return false;
    }
    while (!data.empty()) {
        ssize_t written = ::write(file.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordError(errno);
            return false;
        }
        // write may take only part of the data; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (!file.close()) {
        RecordError(errno);
        return false;
    }
    return true;
}

} // namespace platform
