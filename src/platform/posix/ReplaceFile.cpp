/*
 * Reads a whole file into a string, and replaces a file's content by writing a sibling and
 * renaming it over the path. The sibling lies in the same directory, so the rename swaps old
 * content for new in one step and a reader of the path never meets a half-written file.
 * ReplaceFileContent asks MayReplace before it creates anything. When a later step fails it
 * removes the sibling and records the first error.
 */
#include "platform/ReplaceFile.h"

#include "platform/ErrorText.h"
#include "platform/UniqueHandle.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // A write may take fewer bytes than offered, so the loop goes on with what remains.
        ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new file beside path; 0666 less the umask, like any file the program creates.
UniqueHandle CreateSibling(const std::string& path, std::string& siblingPath) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // A dot, eight hex digits, a tilde and the terminator need 11 of the 16 bytes.
        std::snprintf(suffix, sizeof suffix, ".%08x~", static_cast<unsigned>(random()));
        siblingPath = path + suffix;
        UniqueHandle file(
            ::open(siblingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // O_EXCL refuses a name that is taken. Only that failure is worth another random number;
        // other errors would come again.
        if (file.valid() || errno != EEXIST) {
            return file;
        }
    }
    return UniqueHandle();
}

// An existing file that is marked read-only, or that this process may not
// write, is not replaced: a rename would go round what its owner set. A
// missing file may be created.
bool MayReplace(const std::string& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        return true;
    }
    // Tested apart from the access check below, which a privileged user passes even without this
    // bit. errno is set by hand because the caller records it.
    if ((existing.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

ReadOutcome ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    UniqueHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        RecordError(errno);
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    std::array<char, 8192> buffer;
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got == 0) {
            return ReadOutcome::Read;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordError(errno);
            // Blocks read before the error stay in content, so it is whole only when the result is
            // Read.
            return ReadOutcome::Failed;
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

bool ReplaceFileContent(const std::string& path, std::string_view content) {
    if (!MayReplace(path)) {
        RecordError(errno);
        return false;
    }
    std::string siblingPath;
    UniqueHandle file = CreateSibling(path, siblingPath);
    if (!file.valid()) {
        RecordError(errno);
        return false;
    }
    struct stat existing {};
    // The order matters: the mode is copied while the descriptor is open, and the data is synced
    // before the rename so that the name does not come to stand for unwritten data. With no file
    // at path, stat fails and the sibling keeps the mode it was created with. An existing mode of
    // 0100640 masked with 07777 gives 0640.
    bool written = WriteAll(file.get(), content) &&
                   (::stat(path.c_str(), &existing) != 0 ||
                    ::fchmod(file.get(), existing.st_mode & 07777) == 0) &&
                   ::fsync(file.get()) == 0 && file.close() &&
                   ::rename(siblingPath.c_str(), path.c_str()) == 0;
    if (!written) {
        // Saved first, since the close and the unlink may change errno.
        const int error = errno;
        file.reset();
        ::unlink(siblingPath.c_str());
        RecordError(error);
        return false;
    }
    return true;
}

} // namespace platform
