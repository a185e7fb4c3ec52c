// The LZH data decoder (and its Huffman tables) on one entry's compressed
// bytes. Input: a method byte, the declared length (3 bytes, little-endian),
// the CRC-16 (2 bytes), then the data as it lies in the archive.
//
// With AUTOUNPACK_FUZZ_LHASA=1 every input is decoded by liblhasa too, and
// a different verdict or different bytes is a finding: a search for where
// the two decoders part, off by default.
#include "FuzzFile.h"

#include "ArchiveBytes.h"
#include "LzhEntryDecode.h"

#include <lhasa.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr std::array<const char*, 6> kMethods = {"-lh0-", "-lz4-", "-lh4-",
                                                 "-lh5-", "-lh6-", "-lh7-"};
constexpr std::size_t kPrefix = 6;

struct Source {
    const std::uint8_t* next;
    std::size_t left;
};

size_t ReadSource(void* buffer, size_t size, void* data) {
    auto& source = *static_cast<Source*>(data);
    const std::size_t n = std::min(size, source.left);
    std::memcpy(buffer, source.next, n);
    source.next += n;
    source.left -= n;
    return n;
}

// liblhasa's bytes, or nullopt where its length or CRC-16 is wrong.
std::optional<std::string> Lhasa(const LzhDataEntry& entry, const std::uint8_t* data,
                                 std::size_t size) {
    std::string method(entry.Method());
    Source source{data, size};
    std::unique_ptr<LHADecoder, void (*)(LHADecoder*)> decoder(
        lha_decoder_new(lha_decoder_for_name(method.data()), ReadSource, &source, entry.length),
        lha_decoder_free);
    std::string out;
    std::uint8_t buffer[16384];
    while (const size_t n = lha_decoder_read(decoder.get(), buffer, sizeof buffer)) {
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    if (out.size() != entry.length || lha_decoder_get_crc(decoder.get()) != entry.crc) {
        return std::nullopt;
    }
    return out;
}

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
    std::memcpy(entry.method.data(), kMethods[(data[0] & 0x7F) % kMethods.size()],
                entry.method.size());
    entry.offset = kPrefix;
    entry.compressedLength = size - kPrefix;
    // Up to 1 MiB: a table of one code yields its symbol for every length
    // without reading a bit, and larger outputs only slow the search.
    entry.length = (data[1] | (data[2] << 8) | (std::uint64_t{data[3]} << 16)) & 0xFFFFF;
    entry.crc = static_cast<std::uint16_t>(data[4] | (data[5] << 8));

    static const bool compare = std::getenv("AUTOUNPACK_FUZZ_LHASA") != nullptr;
    LzhEntryDecoder decoder(bytes);
    std::uint64_t written = 0;
    std::string ours;
    auto write = [&](const void* out, std::size_t n) {
        if (compare) {
            ours.append(static_cast<const char*>(out), n);
        }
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
    if (compare) {
        const auto theirs = Lhasa(entry, data + kPrefix, size - kPrefix);
        if (theirs.has_value() != (outcome == LzhEntryDecoder::Outcome::Whole) ||
            (theirs && *theirs != ours)) {
            std::abort();
        }
    }
    return 0;
}
