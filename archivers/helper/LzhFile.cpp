/*
 * Opens an archive read-only and serves reads at explicit offsets, so calls share no file
 * position.
 */
#include "LzhFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LzhFile::LzhFile(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // A directory, pipe or device is closed again, so IsOpen() is false and Size() stays 0.
    if (fd_ >= 0 && (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) {
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
}

LzhFile::~LzhFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

ssize_t LzhFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    for (;;) {
        const ssize_t count = pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}
