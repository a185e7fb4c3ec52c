/*
 * Walks a zip's central directory by hand and stops at the first entry whose Unix mode says pipe.
 * FindDirectory locates the directory from the end record near the file's tail, ReadBytes loads it
 * whole, and FirstZipPipe steps from header to header. A file that cannot be opened or read gives
 * nothing rather than an error.
 */
#include "ZipPipes.h"

#include "../os/FileReading.h"
#include "StoredUnixMode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kEndRecord = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndRecord = 0x06064b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr unsigned kUnixHost = 3;

// Builds the value from the last byte down, so the bytes 50 4B 05 06 give 0x06054b50.
std::uint64_t Little(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// Fills the whole vector, whose size the caller sets beforehand; short reads are continued, and
// reaching the end of the file early is a failure.
bool ReadBytes(NativeHandle fd, std::uint64_t offset, std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t n =
            ::ReadAt(fd, bytes.data() + done, bytes.size() - done, offset + done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Where the central directory starts and how long it is.
bool FindDirectory(NativeHandle fd, std::uint64_t fileSize, std::uint64_t& offset,
                   std::uint64_t& size) {
    // A comment of at most 0xFFFF bytes may follow the end record, so the record begins within the
    // last 22 + 65535 = 65557 bytes.
    const std::uint64_t tail = std::min<std::uint64_t>(fileSize, kEndRecordSize + 0xFFFF);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(tail));
    if (tail < kEndRecordSize || !ReadBytes(fd, fileSize - tail, bytes)) {
        return false;
    }
    // Searches backwards; testing before the decrement lets offset 0 be tried without the unsigned
    // index wrapping.
    for (std::size_t at = bytes.size() - kEndRecordSize + 1; at-- > 0;) {
        if (Little(&bytes[at], 4) != kEndRecord) {
            continue;
        }
        offset = Little(&bytes[at + 16], 4);
        size = Little(&bytes[at + 12], 4);
        const std::uint64_t record = fileSize - tail + at;
        // An offset of all ones points to the zip64 record, found through the 20-byte locator just
        // before this one; record >= 20 keeps the subtraction from wrapping.
        if (offset == 0xFFFFFFFF && record >= 20) {
            std::vector<unsigned char> locator(20);
            std::vector<unsigned char> end(56);
            if (!ReadBytes(fd, record - 20, locator) ||
                Little(locator.data(), 4) != kZip64Locator ||
                !ReadBytes(fd, Little(&locator[8], 8), end) ||
                Little(end.data(), 4) != kZip64EndRecord) {
                return false;
            }
            size = Little(&end[40], 8);
            offset = Little(&end[48], 8);
        }
        // Compared by subtraction, since offset + size with 64-bit values could overflow and pass.
        return offset <= fileSize && size <= fileSize - offset;
    }
    return false;
}

} // namespace

std::optional<std::string> FirstZipPipe(const std::string& path) {
    std::uint64_t fileSize = 0;
    const UniqueHandle fd = OpenRegularForReading(path, fileSize);
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (!fd.Valid() || !FindDirectory(fd.Get(), fileSize, offset, size)) {
        return std::nullopt;
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(size));
    if (!ReadBytes(fd.Get(), offset, directory)) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at + kCentralHeaderSize <= directory.size();) {
        const unsigned char* header = &directory[at];
        if (Little(header, 4) != kCentralHeader) {
            break;
        }
        const std::size_t nameLength = Little(header + 28, 2);
        const std::size_t next =
            at + kCentralHeaderSize + nameLength + Little(header + 30, 2) + Little(header + 32, 2);
        if (next > directory.size()) {
            break;
        }
        // The upper 16 bits of the external attributes hold the Unix mode: 0x11A40000 gives
        // 0x11A4, octal 010644, a pipe.
        const auto mode = static_cast<std::uint32_t>(Little(header + 38, 4) >> 16);
        if (header[5] == kUnixHost && stored_mode::TypeOf(mode) == stored_mode::kFifo) {
            return std::string(reinterpret_cast<const char*>(header + kCentralHeaderSize),
                               nameLength);
        }
        at = next;
    }
    return std::nullopt;
}
