/*
 * Finds the user's config folder, and reads and creates files and folders with rights for their
 * owner alone. Creating never replaces: a taken name is an error. CreatePrivateFile writes under
 * the final name and syncs, while CreatePrivateFileAt fills an unnamed file and links it in,
 * turning to CreateAt where the system lacks the means.
 */
#include "platform/PrivateFile.h"

#include "platform/ErrorText.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string UserConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is passed over as if it were not set, since it would depend on the current
    // folder.
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    // Empty when neither variable holds an absolute path.
    return {};
}

std::optional<std::string> ReadPrivateFile(const std::string& path, std::size_t limit) {
    UniqueHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        RecordError(errno);
        return std::nullopt;
    }
    // Asks about the open handle, not the path, so the file checked is the one that is read.
    const auto trust = TrustOfOpenFile(file);
    if (!trust || !trust->OwnPrivateFile()) {
        RecordError(EPERM);
        return std::nullopt;
    }
    return ReadAtMost(file, limit);
}

namespace {

bool CreateAt(int folder, const std::string& name, const std::string& data, bool sync) {
    UniqueHandle file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
        RecordError(errno);
        return false;
    }
    // The order matters: the sync needs the data written, and close may still report an error. The
    // first step that fails stops the rest and leaves its errno.
    if (!WriteAll(file, data) || (sync && !SyncFile(file)) || !file.close()) {
        // Saved before unlinkat can change it. O_EXCL made sure that this call created the file,
        // so no earlier file of that name is deleted.
        const int error = errno;
        ::unlinkat(folder, name.c_str(), 0);
        RecordError(error);
        return false;
    }
    return true;
}

} // namespace

bool CreatePrivateFile(const std::string& path, const std::string& data) {
    const auto slash = path.rfind('/');
    // A name without a slash, or right under the root, has no folder to create. Missing parents
    // get 0700; existing ones keep their rights.
    if (slash != std::string::npos && slash > 0 &&
        !CreateDirectories(path.substr(0, slash), 0700)) {
        return false;
    }
    return CreateAt(AT_FDCWD, path, data, true);
}

bool CreatePrivateFileAt(const Folder& folder, const std::string& name, const std::string& data) {
    // Written without a name, then linked in: a run killed meanwhile leaves
    // the whole file or none. What lies in a scratch folder need not outlive
    // a crash, so it is not synced.
    UniqueHandle file = folder.CreateUnnamedFile();
    if (!file.valid()) {
        // A file system without unnamed files.
        return CreateAt(folder.handle().get(), name, data, false);
    }
    // Nothing to clean up on failure, because the file has no name yet.
    if (!WriteAll(file, data)) {
        return false;
    }
    if (folder.LinkUnnamedFile(file, name)) {
        return true;
    }
    // ENOENT can also mean that the target folder was removed, so /proc is checked before falling
    // back.
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
        // No /proc to link it in through.
        return CreateAt(folder.handle().get(), name, data, false);
    }
    RecordError(errno);
    return false;
}

bool CreatePrivateFolderAt(const Folder& folder, const std::string& name) {
    if (::mkdirat(folder.handle().get(), name.c_str(), 0700) != 0) {
        RecordError(errno);
        return false;
    }
    return true;
}

std::optional<std::string> RandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        // A large request may be cut short by a signal, so the loop asks for the rest. With flags
        // 0 the call waits until the kernel's generator is ready.
        const ssize_t got = ::getrandom(bytes.data() + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            RecordError(errno);
            return std::nullopt;
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace platform
