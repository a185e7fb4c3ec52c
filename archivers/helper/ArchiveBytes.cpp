#include "ArchiveBytes.h"

#include "UniqueMapping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

ArchiveBytes::ArchiveBytes(const std::string& path)
    : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    if (fd_.Valid() && (fstat(fd_.Get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        fd_.Reset();
    }
    if (fd_.Valid()) {
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
}

ArchiveBytes ArchiveBytes::ForAnotherThread() const {
    ArchiveBytes bytes;
    bytes.size_ = size_;
    bytes.image_ = image_;
    bytes.mapped_ = mapped_;
    if (image_ || !fd_.Valid()) {
        return bytes;
    }
    // Opened anew, so that each thread's handle reads ahead for itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    bytes.fd_.Reset(open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!bytes.fd_.Valid()) {
        bytes.fd_.Reset(fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    }
    return bytes;
}

void ArchiveBytes::ReadWholeIfSmall(std::uint64_t limit) {
    if (image_ || !fd_.Valid() || size_ > limit) {
        return;
    }
    const auto size = static_cast<std::size_t>(size_);
    // Short of memory, it is read from the file as a large one is.
    std::shared_ptr<unsigned char[]> image(
        new (std::nothrow) unsigned char[std::max<std::size_t>(size, 1)]);
    if (!image) {
        return;
    }
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = pread(fd_.Get(), image.get() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        got += static_cast<std::size_t>(n);
    }
    image_ = std::move(image);
}

void ArchiveBytes::MapIfFits(std::uint64_t limit) {
    if (image_ || !fd_.Valid() || size_ == 0 || size_ > limit) {
        return;
    }
    auto mapping = std::make_shared<UniqueMapping>(fd_.Get(), static_cast<std::size_t>(size_));
    // A file cut short before the mapping was made would fault at its first
    // read past the cut: it is read from the file, which tells it ends early.
    struct stat status {};
    if (!mapping->Valid() || fstat(fd_.Get(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < size_) {
        return;
    }
    // Entries are read front to back: the kernel may read further ahead,
    // and free sooner what was read.
    mapping->Advise(MADV_SEQUENTIAL);
    image_ = std::shared_ptr<const unsigned char[]>(mapping, mapping->Data());
    mapped_ = true;
}

const unsigned char* ArchiveBytes::View(std::uint64_t offset, std::size_t& size) const {
    if (!image_ || offset >= size_) {
        size = 0;
        return nullptr;
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    return image_.get() + offset;
}

ssize_t ArchiveBytes::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (image_) {
        if (offset >= size_) {
            return 0;
        }
        const unsigned char* from = View(offset, size);
        std::memcpy(buffer, from, size);
        return static_cast<ssize_t>(size);
    }
    for (;;) {
        const ssize_t count = pread(fd_.Get(), buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

bool ArchiveBytes::ReadFully(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ReadAt(offset, out, size);
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}
