/*
 * Copies a regular file, with its permission bits and times, to a destination that must not exist
 * yet. Both public functions go through CopyAt, which checks the source, creates the destination
 * and lets FillCopy fill it. When filling fails, the partial file is removed and the first error
 * is recorded.
 */
#include "platform/FileCopy.h"

#include "platform/ErrorText.h"
#include "platform/Folder.h"
#include "platform/UniqueHandle.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// 0 on success, else the errno of the failed read or write.
int CopyContent(int source, int destination) {
    std::array<char, 128 * 1024> buffer;
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // write may take less than it was given: after 100000 of 131072 bytes the loop goes on
        // with the other 31072.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(destination, buffer.data() + done, got - done);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += put;
        }
    }
}

// 0 on success, else the errno of the first failing step after the destination exists.
int FillCopy(int source, const struct stat& status, UniqueHandle& destination) {
    if (int error = CopyContent(source, destination.get()); error != 0) {
        return error;
    }
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    // The order matters: writing moves the modification time and can clear the set-user-ID bit, so
    // mode and times follow the content. fchmod also restores bits the umask took at creation,
    // such as 0666 created as 0644. The close is checked because a write error may show only
    // there.
    if (::fchmod(destination.get(), status.st_mode & 07777) != 0 ||
        ::futimens(destination.get(), times) != 0 || !destination.close()) {
        return errno;
    }
    return 0;
}

bool CopyAt(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    // O_NONBLOCK keeps the open of a pipe from waiting for a writer. O_NOFOLLOW makes a link fail
    // with ELOOP, which is recorded as EXDEV, the same error a device gets below.
    UniqueHandle source(
        ::openat(fromFolder, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (!source.valid() || ::fstat(source.get(), &status) != 0) {
        RecordError(errno == ELOOP ? EXDEV : errno);
        return false;
    }
    // Only regular files are copied; a folder, link or device cannot cross.
    if (!S_ISREG(status.st_mode)) {
        RecordError(S_ISDIR(status.st_mode) ? EISDIR : EXDEV);
        return false;
    }
    // O_EXCL makes the call fail on an existing file, so the cleanup below is reached only after
    // this call created the destination.
    UniqueHandle destination(::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                      status.st_mode & 0777));
    if (!destination.valid()) {
        RecordError(errno);
        return false;
    }
    if (int error = FillCopy(source.get(), status, destination); error != 0) {
        destination.reset();
        ::unlinkat(toFolder, to.c_str(), 0);
        RecordError(error);
        return false;
    }
    return true;
}

} // namespace

bool CopyToNewFile(const std::string& from, const std::string& to) {
    return CopyAt(AT_FDCWD, from, AT_FDCWD, to);
}

bool CopyToNewFileAt(const Folder& fromFolder, const std::string& from, const Folder& toFolder,
                     const std::string& to) {
    return CopyAt(fromFolder.handle().get(), from, toFolder.handle().get(), to);
}

} // namespace platform
