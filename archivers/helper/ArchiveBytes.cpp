#include "ArchiveBytes.h"

#include "UniqueMapping.h"

#include <algorithm>
#include <cstring>
#include <new>

ArchiveBytes::ArchiveBytes(const std::string& path) {
    // In the body: size_ is set after file_ in the member order.
    file_ = OpenRegularForReading(path, size_);
    if (!file_.Valid()) {
        size_ = 0;
    }
}

ArchiveBytes ArchiveBytes::ForAnotherThread() const {
    ArchiveBytes bytes;
    bytes.size_ = size_;
    bytes.image_ = image_;
    bytes.mapped_ = mapped_;
    if (image_ || !file_.Valid()) {
        return bytes;
    }
    bytes.file_ = ReopenForReading(file_.Get());
    return bytes;
}

void ArchiveBytes::ReadWholeIfSmall(std::uint64_t limit) {
    if (image_ || !file_.Valid() || size_ > limit) {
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
        const std::int64_t n = ::ReadAt(file_.Get(), image.get() + got, size - got, got);
        if (n <= 0) {
            return;
        }
        got += static_cast<std::size_t>(n);
    }
    image_ = std::move(image);
}

void ArchiveBytes::MapIfFits(std::uint64_t limit) {
    if (image_ || !file_.Valid() || size_ == 0 || size_ > limit) {
        return;
    }
    auto mapping = std::make_shared<UniqueMapping>(file_.Get(), static_cast<std::size_t>(size_));
    // A file cut short before the mapping was made would fault at its first
    // read past the cut: it is read from the file, which tells it ends early.
    std::uint64_t now = 0;
    if (!mapping->Valid() || !RegularFileSize(file_.Get(), now) || now < size_) {
        return;
    }
    mapping->AdviseSequential();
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

std::int64_t ArchiveBytes::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (image_) {
        if (offset >= size_) {
            return 0;
        }
        const unsigned char* from = View(offset, size);
        std::memcpy(buffer, from, size);
        return static_cast<std::int64_t>(size);
    }
    return ::ReadAt(file_.Get(), buffer, size, offset);
}

bool ArchiveBytes::ReadFully(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const std::int64_t n = ReadAt(offset, out, size);
        if (n <= 0) {
            return false;
        }
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}
