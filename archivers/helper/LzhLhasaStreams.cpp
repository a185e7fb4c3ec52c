/*
 * Feeds liblhasa from an archive through two independent buffered readers. LzhHeaderStream serves
 * the headers and tracks the logical position, which is bufferStart_ plus bufferUsed_ and must
 * stay exact across refills and skips. LzhDataSource serves one entry's compressed bytes and stops
 * at their stored length, remembering whether the file gave out first.
 */
#include "LzhLhasaStreams.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t kHeaderBufferSize = 64 * 1024;
constexpr std::size_t kDataBufferSize = 256 * 1024;
} // namespace

LzhHeaderStream::LzhHeaderStream(const ArchiveBytes& file)
    : file_(file), buffer_(kHeaderBufferSize) {
    type_.read = &LzhHeaderStream::Read;
    type_.skip = &LzhHeaderStream::Skip;
    type_.close = nullptr; // the stream owns nothing liblhasa should close
    // liblhasa gets pointers to type_ and to this object, so the callbacks are set first and the
    // object must stay at its address.
    stream_ = lha_input_stream_new(&type_, this);
}

LzhHeaderStream::~LzhHeaderStream() {
    if (stream_ != nullptr) {
        lha_input_stream_free(stream_);
    }
}

int LzhHeaderStream::Read(void* handle, void* buffer, size_t size) {
    auto* self = static_cast<LzhHeaderStream*>(handle);
    // liblhasa takes a short count for the end of the archive, so a header
    // across the buffer's end is read whole; it takes an int count, so never
    // more than fits.
    const std::size_t wanted = std::min(size, std::size_t{1} << 30);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < wanted) {
        if (self->bufferUsed_ == self->bufferFilled_) {
            // A refill leaves Position() unchanged: start 0 with 65536 used becomes start 65536
            // with 0 used.
            self->bufferStart_ += self->bufferFilled_;
            self->bufferUsed_ = 0;
            self->bufferFilled_ = 0;
            const std::int64_t count =
                self->file_.ReadAt(self->bufferStart_, self->buffer_.data(), self->buffer_.size());
            if (count < 0) {
                return -1;
            }
            if (count == 0) {
                break;
            }
            self->bufferFilled_ = static_cast<std::size_t>(count);
        }
        const std::size_t count = std::min(wanted - done, self->bufferFilled_ - self->bufferUsed_);
        std::memcpy(out + done, self->buffer_.data() + self->bufferUsed_, count);
        self->bufferUsed_ += count;
        done += count;
    }
    return static_cast<int>(done);
}

int LzhHeaderStream::Skip(void* handle, size_t bytes) {
    auto* self = static_cast<LzhHeaderStream*>(handle);
    const std::uint64_t position = self->Position();
    // The position is capped at the file size so that the subtraction cannot wrap.
    if (bytes > self->file_.Size() - std::min(position, self->file_.Size())) {
        // Data running past the end of the file: the archive is cut short.
        self->bufferStart_ = self->file_.Size();
        self->bufferUsed_ = 0;
        self->bufferFilled_ = 0;
        return 0;
    }
    // A skip within the buffer keeps the bytes already read; a longer one empties it, and the next
    // Read refills from the new start.
    if (bytes <= self->bufferFilled_ - self->bufferUsed_) {
        self->bufferUsed_ += bytes;
    } else {
        self->bufferStart_ = position + bytes;
        self->bufferUsed_ = 0;
        self->bufferFilled_ = 0;
    }
    return 1;
}

// The buffer is no larger than the entry: 1000 compressed bytes get 1000. A length of 0 gets none,
// and Read returns before touching it.
LzhDataSource::LzhDataSource(const ArchiveBytes& file, std::uint64_t offset, std::uint64_t length)
    : file_(file), next_(offset), remaining_(length),
      buffer_(static_cast<std::size_t>(std::min<std::uint64_t>(length, kDataBufferSize))) {}

size_t LzhDataSource::Read(void* buffer, size_t size, void* self) {
    auto* source = static_cast<LzhDataSource*>(self);
    if (source->used_ == source->filled_) {
        if (source->remaining_ == 0) {
            return 0;
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(source->remaining_, source->buffer_.size()));
        const std::int64_t count =
            source->file_.ReadAt(source->next_, source->buffer_.data(), want);
        if (count <= 0) {
            // Bytes were still due, so this is no normal end; clearing remaining_ makes later
            // calls return 0 without reading again.
            source->cutShort_ = true;
            source->remaining_ = 0;
            return 0;
        }
        source->used_ = 0;
        source->filled_ = static_cast<std::size_t>(count);
        source->next_ += source->filled_;
        source->remaining_ -= source->filled_;
    }
    // May return less than asked for when the buffer runs low; only 0 means the end.
    const std::size_t count = std::min(size, source->filled_ - source->used_);
    std::memcpy(buffer, source->buffer_.data() + source->used_, count);
    source->used_ += count;
    return count;
}
