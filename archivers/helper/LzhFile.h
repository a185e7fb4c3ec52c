#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// An archive file open for reading, closed when the object goes.
class LzhFile {
public:
    explicit LzhFile(const std::string& path);
    ~LzhFile();
    LzhFile(const LzhFile&) = delete;
    LzhFile& operator=(const LzhFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Size() const { return size_; }
    // Reads up to size bytes at offset: the count read, 0 at the end, -1 on error.
    ssize_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};
