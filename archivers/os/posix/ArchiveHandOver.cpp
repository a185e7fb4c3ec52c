/*
 * Turns the path a command names into an open descriptor of a regular file, or into the Error
 * report that says why not.
 */
#include "../ArchiveHandOver.h"

#include "../../HandleReference.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

OpenedArchive Refused(const std::string& why) {
    return {UniqueHandle(), "Error: the archive cannot be opened: " + why + ".\r\n"};
}

} // namespace

OpenedArchive OpenArchiveForHelper(const std::string& path) {
    OpenedArchive opened;
    if (const auto own = ParseHandleReference(path, static_cast<unsigned long long>(getpid()))) {
        // A duplicate, so closing it leaves the program's own descriptor open.
        opened.file.Reset(fcntl(*own, F_DUPFD_CLOEXEC, 0));
    } else {
        opened.file.Reset(
            open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    }
    if (!opened.file.Valid()) {
        return Refused(errno == ELOOP ? "it is a link, which is never followed"
                                      : std::strerror(errno));
    }
    // Tested on the open descriptor, so the file checked is the one handed on.
    struct stat status {};
    if (fstat(opened.file.Get(), &status) != 0) {
        return Refused(std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return Refused("it is not a regular file");
    }
    return opened;
}
