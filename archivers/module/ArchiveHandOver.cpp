/*
 * Turns an archive path into an open descriptor or an Error text. A path into this process's own
 * descriptor table is duplicated, any other is opened, and both then pass the same check on the
 * open file itself, so a name changed meanwhile cannot alter what was checked.
 */
#include "ArchiveHandOver.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The descriptor number a path through this process's own descriptor table
// names, or nothing.
std::optional<int> OwnDescriptor(const std::string& path) {
    for (const std::string& prefix :
         {"/proc/" + std::to_string(getpid()) + "/fd/", std::string("/proc/self/fd/")}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) {
            continue;
        }
        int fd = -1;
        const char* end = path.data() + path.size();
        // The rest of the path must be a number to its last character: "/proc/self/fd/7" gives 7,
        // while "7/x" or "-1" is no match.
        if (std::from_chars(path.data() + prefix.size(), end, fd).ptr == end && fd >= 0) {
            return fd;
        }
    }
    return std::nullopt;
}

OpenedArchive Refused(const std::string& why) {
    return {UniqueFd(), "Error: the archive cannot be opened: " + why + ".\r\n"};
}

} // namespace

OpenedArchive OpenArchiveForHelper(const std::string& path) {
    OpenedArchive opened;
    if (const auto own = OwnDescriptor(path)) {
        // A duplicate, so closing it leaves the caller's descriptor open.
        opened.file.Reset(fcntl(*own, F_DUPFD_CLOEXEC, 0));
    } else {
        opened.file.Reset(
            open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    if (!opened.file.Valid()) {
        return Refused(errno == ELOOP ? "it is a link, which is never followed"
                                      : std::strerror(errno));
    }
    struct stat status {};
    if (fstat(opened.file.Get(), &status) != 0) {
        return Refused(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Refused("it is not a regular file");
    }
    return opened;
}
