#pragma once

#include "../os/FileReading.h"

#include <atomic>
#include <cstddef>

// Owns one read-only mapping of a file and unmaps it when it goes, unless
// its process ends soon anyway.
class UniqueMapping {
public:
    // For a process that ends right after its report: its mappings are left
    // to its end, after the report, instead of unmapped before it (a 200 MB
    // archive took 10 ms to unmap, while the caller waited for the report).
    static void LeaveAllToProcessEnd() { leftToProcessEnd_.store(true); }

    // Maps the first size bytes of file; Valid() is false when that fails.
    UniqueMapping(NativeHandle file, std::size_t size) : data_(MapForReading(file, size)) {
        if (data_ != nullptr) {
            size_ = size;
        }
    }
    ~UniqueMapping() {
        if (data_ != nullptr && !leftToProcessEnd_.load()) {
            UnmapForReading(data_, size_);
        }
    }
    UniqueMapping(const UniqueMapping&) = delete;
    UniqueMapping& operator=(const UniqueMapping&) = delete;

    bool Valid() const { return data_ != nullptr; }
    const unsigned char* Data() const { return static_cast<const unsigned char*>(data_); }
    // Entries are read front to back.
    void AdviseSequential() const {
        if (data_ != nullptr) {
            AdviseSequentialReading(data_, size_);
        }
    }

private:
    static inline std::atomic<bool> leftToProcessEnd_{false};
    const void* data_ = nullptr;
    std::size_t size_ = 0;
};
