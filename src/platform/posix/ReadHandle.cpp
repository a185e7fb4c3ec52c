/*
 * Opens a path for reading only when it names a regular file, and keeps the outcome as an Opened
 * value, with an error text where a system call's errno was kept. The constructor does all the
 * opening. Status and ByteAt then work on the held descriptor, so they go on describing the opened
 * file even if its path is renamed or replaced. IdentityAtPath asks the path afresh, so its answer
 * can be compared with the identity from Status.
 */
#include "platform/ReadHandle.h"

#include "platform/ErrorText.h"
#include "platform/posix/StatFields.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

OpenFileStatus StatusOf(const struct stat& st) {
    return {IdentityOf(st), static_cast<std::uint64_t>(st.st_size), TimeOf(st.st_mtim)};
}

} // namespace

ReadHandle::ReadHandle(const std::string& path) {
    // lstat first: a device or socket is not even opened (opening a device may act on it).
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        opened_ = error == ENOENT || error == ENOTDIR ? Opened::Missing : Opened::Failed;
        reason_ = ErrorNumberText(error);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        opened_ = Opened::NotRegular;
        return;
    }
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since the lstat, and
    // O_NOFOLLOW makes a link there fail with ELOOP.
    handle_ = UniqueHandle(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!handle_.valid()) {
        // Replaced in between: by nothing, by a link, or by something else.
        const int error = errno;
        opened_ = error == ENOENT                    ? Opened::Missing
                  : error == ELOOP || error == ENXIO ? Opened::NotRegular
                                                     : Opened::Failed;
        reason_ = ErrorNumberText(error);
        return;
    }
    // Checked again on the descriptor, because the lstat spoke of whatever had the name earlier.
    if (::fstat(handle_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        handle_.reset();
        opened_ = Opened::NotRegular;
        return;
    }
    opened_ = Opened::Yes;
}

std::optional<OpenFileStatus> ReadHandle::Status() const {
    struct stat st {};
    if (!handle_.valid() || ::fstat(handle_.get(), &st) != 0) {
        return std::nullopt;
    }
    return StatusOf(st);
}

std::optional<unsigned char> ReadHandle::ByteAt(std::uint64_t offset) const {
    unsigned char byte = 0;
    // At or past the end pread returns 0, so a missing byte gives nullopt just as an error does.
    if (!handle_.valid() || ::pread(handle_.get(), &byte, 1, static_cast<off_t>(offset)) != 1) {
        return std::nullopt;
    }
    return byte;
}

std::optional<FileIdentity> IdentityAtPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return StatusOf(st).identity;
}

} // namespace platform
