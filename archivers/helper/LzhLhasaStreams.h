#pragma once

#include "ArchiveBytes.h"

#include <lhasa.h>

#include <cstdint>
#include <vector>

// The stream liblhasa reads headers from. It counts the bytes liblhasa has
// consumed, so after each header the offset of the entry's data is known:
// the data is then decoded from there independently, and where the next
// header must begin can be checked at the end.
class LzhHeaderStream {
public:
    explicit LzhHeaderStream(const ArchiveBytes& file);
    ~LzhHeaderStream();
    LzhHeaderStream(const LzhHeaderStream&) = delete;
    LzhHeaderStream& operator=(const LzhHeaderStream&) = delete;

    // Null when liblhasa could not make the stream.
    LHAInputStream* Get() const { return stream_; }
    // Bytes liblhasa has read or skipped so far.
    std::uint64_t Position() const { return bufferStart_ + bufferUsed_; }

private:
    static int Read(void* handle, void* buffer, size_t size);
    static int Skip(void* handle, size_t bytes);

    const ArchiveBytes& file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferStart_ = 0; // file offset of buffer_[0]
    std::size_t bufferUsed_ = 0;    // bytes of the buffer handed out
    std::size_t bufferFilled_ = 0;  // bytes of the buffer holding file data
    LHAInputStreamType type_{};
    LHAInputStream* stream_ = nullptr;
};

// One entry's compressed bytes, fed to a liblhasa decoder in large reads.
class LzhDataSource {
public:
    LzhDataSource(const ArchiveBytes& file, std::uint64_t offset, std::uint64_t length);

    // The decoder's read callback; user_data is the LzhDataSource.
    static size_t Read(void* buffer, size_t size, void* self);
    // True when the file ended or failed before the entry's length was read.
    bool CutShort() const { return cutShort_; }

private:
    const ArchiveBytes& file_;
    std::uint64_t next_;      // file offset of the next refill
    std::uint64_t remaining_; // compressed bytes not yet read from the file
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::size_t filled_ = 0;
    bool cutShort_ = false;
};
