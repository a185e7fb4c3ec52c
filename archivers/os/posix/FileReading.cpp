/*
 * Opens regular files for reading and reads them either by offset or through a shared read-only
 * mapping. Type and size are taken from the open descriptor, not the path, so they describe the
 * very file that is read later.
 */
#include "../FileReading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

UniqueHandle OpenRegularForReading(const std::string& path, std::uint64_t& size) {
    UniqueHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid() || !RegularFileSize(file.Get(), size)) {
        return {};
    }
    return file;
}

std::string OwnHandlePath(NativeHandle file) {
    return "/proc/self/fd/" + std::to_string(file);
}

// Writes size only on success.
bool RegularFileSize(NativeHandle file, std::uint64_t& size) {
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

UniqueHandle ReopenForReading(NativeHandle file) {
    // Opened anew rather than duplicated: a duplicate shares the read-ahead.
    UniqueHandle reopened(open(OwnHandlePath(file).c_str(), O_RDONLY | O_CLOEXEC));
    if (!reopened.Valid()) {
        // Without a usable /proc entry a duplicate has to do; it shares the file offset, which
        // ReadAt neither uses nor moves.
        reopened.Reset(fcntl(file, F_DUPFD_CLOEXEC, 0));
    }
    return reopened;
}

// May return fewer bytes than asked; 0 means end of file, -1 an error left in errno.
std::int64_t ReadAt(NativeHandle file, void* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t count = pread(file, buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

// mmap refuses a length of 0, so an empty file gives null just as a failure does.
const void* MapForReading(NativeHandle file, std::size_t size) {
    void* data = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0) : MAP_FAILED;
    return data == MAP_FAILED ? nullptr : data;
}

void UnmapForReading(const void* data, std::size_t size) {
    munmap(const_cast<void*>(data), size);
}

void AdviseSequentialReading(const void* data, std::size_t size) {
    // The kernel may read further ahead, and free sooner what was read.
    madvise(const_cast<void*>(data), size, MADV_SEQUENTIAL);
}
