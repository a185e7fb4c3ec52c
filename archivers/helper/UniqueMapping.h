#pragma once

#include <cstddef>
#include <sys/mman.h>
#include <utility>

// Owns one read-only mapping of a file and unmaps it when it goes.
class UniqueMapping {
public:
    UniqueMapping() = default;
    // Maps the first size bytes of fd; Valid() is false when that fails.
    UniqueMapping(int fd, std::size_t size) {
        void* data = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (data != MAP_FAILED) {
            data_ = data;
            size_ = size;
        }
    }
    ~UniqueMapping() { Reset(); }
    UniqueMapping(UniqueMapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    UniqueMapping& operator=(UniqueMapping&& other) noexcept {
        if (this != &other) {
            Reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;

    bool Valid() const { return data_ != nullptr; }
    const unsigned char* Data() const { return static_cast<const unsigned char*>(data_); }
    std::size_t Size() const { return size_; }
    // Tells the kernel how the mapping will be read (an madvise advice).
    void Advise(int advice) const {
        if (data_ != nullptr) {
            madvise(data_, size_, advice);
        }
    }
    void Reset() {
        if (data_ != nullptr) {
            munmap(data_, size_);
        }
        data_ = nullptr;
        size_ = 0;
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};
