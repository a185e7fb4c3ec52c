#pragma once

#include <atomic>
#include <cstddef>
#include <sys/mman.h>

// Owns one read-only mapping of a file and unmaps it when it goes, unless
// its process ends soon anyway.
class UniqueMapping {
public:
    // For a process that ends right after its report: its mappings are left
    // to its end, after the report, instead of unmapped before it (a 200 MB
    // archive took 10 ms to unmap, while the caller waited for the report).
    static void LeaveAllToProcessEnd() { leftToProcessEnd_.store(true); }

    // Maps the first size bytes of fd; Valid() is false when that fails.
    UniqueMapping(int fd, std::size_t size) {
        void* data = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (data != MAP_FAILED) {
            data_ = data;
            size_ = size;
        }
    }
    ~UniqueMapping() {
        if (data_ != nullptr && !leftToProcessEnd_.load()) {
            munmap(data_, size_);
        }
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;

    bool Valid() const { return data_ != nullptr; }
    const unsigned char* Data() const { return static_cast<const unsigned char*>(data_); }
    // Tells the kernel how the mapping will be read (an madvise advice).
    void Advise(int advice) const {
        if (data_ != nullptr) {
            madvise(data_, size_, advice);
        }
    }

private:
    static inline std::atomic<bool> leftToProcessEnd_{false};
    void* data_ = nullptr;
    std::size_t size_ = 0;
};
