// The LZH data decoder (and its Huffman tables) on one entry's compressed
// bytes. Input: a method byte, the declared length (3 bytes, little-endian),
// the CRC-16 (2 bytes), then the data as it lies in the archive.
#include "FuzzFile.h"

#include "ArchiveBytes.h"
#include "LzhEntryDecode.h"

#include <array>
#include <cstdlib>

namespace {

constexpr std::array<const char*, 6> kMethods = {"-lh0-", "-lz4-", "-lh4-",
                                                 "-lh5-", "-lh6-", "-lh7-"};
constexpr std::size_t kPrefix = 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) {
        return 0;
    }
    FuzzFile file(data, size);
    ArchiveBytes bytes(file.Path());
    if (!bytes.IsOpen()) {
        std::abort();
    }
    // Half the inputs from memory, half read from the file: both paths feed the decoder.
    if ((data[0] & 0x80) != 0) {
        bytes.ReadWholeIfSmall();
    }
    LzhDataEntry entry;
    entry.method = kMethods[(data[0] & 0x7F) % kMethods.size()];
    entry.offset = kPrefix;
    entry.compressedLength = size - kPrefix;
    entry.length = data[1] | (data[2] << 8) | (std::uint64_t{data[3]} << 16);
    entry.crc = static_cast<std::uint16_t>(data[4] | (data[5] << 8));

    LzhEntryDecoder decoder(bytes);
    std::uint64_t written = 0;
    auto write = [&](const void*, std::size_t n) {
        written += n;
        // Never more than the header declares.
        if (written > entry.length) {
            std::abort();
        }
        return true;
    };
    std::string reason;
    const auto outcome = decoder.Decode(entry, write, reason);
    if (outcome == LzhEntryDecoder::Outcome::Whole && written != entry.length) {
        std::abort();
    }
    if (outcome == LzhEntryDecoder::Outcome::Damaged && reason.empty()) {
        std::abort();
    }
    return 0;
}
