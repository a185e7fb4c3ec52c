#pragma once

#include "../os/FileReading.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// An archive file read at offsets, shared read-only by every decoding thread.
// A small one can be read whole once and then served from memory: a zip of
// many small files otherwise costs several reads per entry. A larger one can
// be mapped, so that its data is read where it lies in the page cache rather
// than copied out of it first.
class ArchiveBytes {
public:
    // Archives up to this size are worth holding whole (the helper's address
    // space is limited to 2 GiB).
    static constexpr std::uint64_t kImageLimit = 64ull << 20;
    // Archives up to this size can be mapped: the other half of the address
    // space keeps room for eight threads' stacks, arenas and blocks and for
    // the entries' bookkeeping.
    static constexpr std::uint64_t kMapLimit = 1ull << 30;

    // Opens a regular file; IsOpen() is false for anything else.
    explicit ArchiveBytes(const std::string& path);
    ArchiveBytes(ArchiveBytes&&) = default;
    ArchiveBytes& operator=(ArchiveBytes&&) = default;
    // The same bytes for another thread: the same image, or a handle of its
    // own on the file.
    ArchiveBytes ForAnotherThread() const;

    bool IsOpen() const { return image_ != nullptr || file_.Valid(); }
    // The size the file had when opened.
    std::uint64_t Size() const { return size_; }
    // Read whole or mapped: View serves every byte.
    bool InMemory() const { return image_ != nullptr; }
    // Mapped: the bytes stay valid as long as any copy of this object.
    bool Mapped() const { return mapped_; }

    // Reads the file whole when it is at most limit bytes; later reads are
    // served from memory. A file that reads short (it shrank since it was
    // opened) or fails is still read from the file, which then tells the
    // same as it would have: the archive ends early.
    void ReadWholeIfSmall(std::uint64_t limit = kImageLimit);
    // Maps the file, read-only, when it is not held yet and at most limit
    // bytes; later reads are served from the mapping. A file that shrank
    // since it was opened, or a mapping that fails, leaves it read from the
    // file. Should another program cut the file short while it is mapped,
    // reading past the cut raises SIGBUS: the helper ends on it with an Error.
    // Windows maps nothing (os/FileReading.h) and always reads.
    void MapIfFits(std::uint64_t limit = kMapLimit);

    // Up to size bytes at offset: the count read, 0 at the end, -1 on error.
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Exactly size bytes at offset, or false.
    bool ReadFully(std::uint64_t offset, void* buffer, std::size_t size) const;
    // The bytes at offset held in memory, up to size of them, without a copy:
    // nullptr when the file is not held or offset is past its end.
    const unsigned char* View(std::uint64_t offset, std::size_t& size) const;

private:
    ArchiveBytes() = default;

    UniqueHandle file_;
    std::uint64_t size_ = 0;
    // The image read whole, or the mapping (which the pointer owns).
    std::shared_ptr<const unsigned char[]> image_;
    bool mapped_ = false;
};
