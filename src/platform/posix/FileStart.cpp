/*
 * Reads up to limit bytes from the start of a regular file; a shorter file gives what it has, and
 * a failure or another kind of file gives an empty optional.
 */
#include "platform/FileStart.h"

#include "platform/UniqueHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> ReadFileStart(const std::string& path, std::size_t limit) {
    // O_NONBLOCK lets the open return at once for a FIFO, which the S_ISREG test then turns away.
    const UniqueHandle fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    std::string bytes(limit, '\0');
    std::size_t have = 0;
    while (have < limit) {
        const ssize_t got = ::read(fd.get(), bytes.data() + have, limit - have);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        have += static_cast<std::size_t>(got);
    }
    // Cuts off the unused zero fill: a 100-byte file read with limit 512 gives 100 bytes.
    bytes.resize(have);
    return bytes;
}

} // namespace platform
