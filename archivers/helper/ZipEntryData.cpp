#include "ZipEntryData.h"

#include "WriteBehind.h"

#include <algorithm>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t kBlock = 256 << 10;
// Entries at least this large are written behind their decoding, on a
// thread of their own, through this many blocks.
constexpr std::uint64_t kWriteBehindFrom = 16 << 20;
constexpr std::size_t kWriteBehindBlocks = 4;

bool WritesBehind(std::uint64_t size) {
    return size >= kWriteBehindFrom && std::thread::hardware_concurrency() > 1;
}

const char* const kCut = "the archive ends inside its data.";
const char* const kBadChecksum = "the data does not match its checksum (CRC-32).";
const char* const kBadSize = "the data does not have the size the archive gives.";

} // namespace

ZipEntryData::ZipEntryData(const ArchiveBytes& archive)
    : archive_(archive), in_(archive.InMemory() ? 0 : kBlock), out_(kBlock),
      state_(std::make_unique<inflate_state>()) {}

ZipEntryData::~ZipEntryData() = default;

const unsigned char* ZipEntryData::Read(std::uint64_t offset, std::uint64_t left, std::size_t& size,
                                        unsigned char* into) {
    size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
    if (archive_.InMemory()) {
        return archive_.View(offset, size);
    }
    into = into != nullptr ? into : in_.data();
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = archive_.ReadAt(offset + got, into + got, size - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    size = got;
    return into;
}

ZipEntryData::Outcome ZipEntryData::Decode(const ZipDataEntry& entry, const Writer& write,
                                           std::string& reason) {
    std::uint64_t offset = 0;
    if (!ZipDataOffset(archive_, entry, offset)) {
        reason = "its local header is missing or damaged.";
        return Outcome::Damaged;
    }
    return entry.method == 0 ? Stored(entry, offset, write, reason)
                             : Deflated(entry, offset, write, reason);
}

ZipEntryData::Outcome ZipEntryData::Stored(const ZipDataEntry& entry, std::uint64_t offset,
                                           const Writer& write, std::string& reason) {
    if (entry.compressedSize != entry.size) {
        reason = kBadSize;
        return Outcome::Damaged;
    }
    // Held in memory, it is written from where it lies, with nothing to overlap.
    std::optional<WriteBehind> behind;
    if (WritesBehind(entry.size) && !archive_.InMemory()) {
        behind.emplace(write, kBlock, kWriteBehindBlocks);
    }
    std::uint32_t crc = 0;
    for (std::uint64_t left = entry.size; left > 0;) {
        unsigned char* block = behind ? behind->Free() : nullptr;
        if (behind && block == nullptr) {
            return Outcome::Stopped;
        }
        std::size_t n = 0;
        const unsigned char* data = Read(offset, left, n, block);
        if (n == 0) {
            reason = kCut;
            return Outcome::Damaged;
        }
        crc = crc32_gzip_refl(crc, data, n);
        if (behind) {
            behind->Filled(n);
        } else if (!write(data, n)) {
            return Outcome::Stopped;
        }
        offset += n;
        left -= n;
    }
    if (behind && !behind->Finish()) {
        return Outcome::Stopped;
    }
    if (crc != entry.crc) {
        reason = kBadChecksum;
        return Outcome::Damaged;
    }
    return Outcome::Whole;
}

ZipEntryData::Outcome ZipEntryData::Deflated(const ZipDataEntry& entry, std::uint64_t offset,
                                             const Writer& write, std::string& reason) {
    inflate_state& state = *state_;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_GZIP_NO_HDR; // the CRC-32 of the output, as zip keeps it
    std::uint64_t left = entry.compressedSize;
    std::uint64_t produced = 0;
    std::optional<WriteBehind> behind;
    if (WritesBehind(entry.size)) {
        behind.emplace(write, out_.size(), kWriteBehindBlocks);
    }
    while (state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && left > 0) {
            std::size_t n = 0;
            const unsigned char* data = Read(offset, left, n);
            if (n == 0) {
                reason = kCut;
                return Outcome::Damaged;
            }
            offset += n;
            left -= n;
            // The decoder only reads its input.
            state.next_in = const_cast<unsigned char*>(data);
            state.avail_in = static_cast<std::uint32_t>(n);
        }
        std::uint32_t before = state.avail_in;
        unsigned char* out = behind ? behind->Free() : out_.data();
        if (out == nullptr) {
            return Outcome::Stopped;
        }
        state.next_out = out;
        state.avail_out = static_cast<std::uint32_t>(out_.size());
        int rc = isal_inflate(&state);
        if (rc < 0) {
            reason = "the compressed data is damaged.";
            return Outcome::Damaged;
        }
        std::size_t n = out_.size() - state.avail_out;
        if (n > entry.size - produced) {
            reason = kBadSize;
            return Outcome::Damaged;
        }
        if (behind) {
            behind->Filled(n);
        } else if (n > 0 && !write(out, n)) {
            return Outcome::Stopped;
        }
        produced += n;
        // No progress and nothing more to give it: the stream stops short.
        bool stuck = n == 0 && state.avail_in == before && (before > 0 || left == 0);
        if (stuck && state.block_state != ISAL_BLOCK_FINISH) {
            reason = "the compressed data ends too early.";
            return Outcome::Damaged;
        }
    }
    if (behind && !behind->Finish()) {
        return Outcome::Stopped;
    }
    if (produced != entry.size) {
        reason = kBadSize;
        return Outcome::Damaged;
    }
    if (state.crc != entry.crc) {
        reason = kBadChecksum;
        return Outcome::Damaged;
    }
    return Outcome::Whole;
}
