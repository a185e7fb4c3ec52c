#include "MacBinary.h"

#include "LzhHeaderNames.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint8_t kMacLhaOsId = 'm';
// Seconds from 1904-01-01, the classic Mac OS epoch, to 1970-01-01.
constexpr std::int64_t kMacEpochOffset = 2082844800;
// The Mac header's time is local, the LZH header's may be UTC: they differ
// by at most the widest zone offset.
constexpr std::int64_t kMostZoneOffset = 14 * 3600;

// Fields of the MacBinary header.
constexpr std::size_t kOldVersion = 0x00;
constexpr std::size_t kNameLength = 0x01;
constexpr std::size_t kName = 0x02;
constexpr std::size_t kNameField = 63;
constexpr std::size_t kZeroByte74 = 0x4a;
constexpr std::size_t kZeroByte82 = 0x52;
constexpr std::size_t kDataForkLength = 0x53;
constexpr std::size_t kResourceForkLength = 0x57;
constexpr std::size_t kModified = 0x5f;
constexpr std::size_t kCommentLength = 0x63; // to the end: unused by MacLHA

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

bool AllZero(const std::uint8_t* begin, const std::uint8_t* end) {
    return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
}

// The system id of an LZH header: after the name and CRC in levels 0 (only
// when the header is long enough to hold it) and 1, at a fixed place in 2 and 3.
std::optional<std::uint8_t> OsIdOf(const std::uint8_t* raw, std::size_t size, int level) {
    std::size_t at = 0;
    if (level == 0 || level == 1) {
        if (size < 22) {
            return std::nullopt;
        }
        at = 24 + std::size_t{raw[21]};
        if (at >= std::size_t{raw[0]} + 2) {
            return std::nullopt;
        }
    } else {
        at = 23;
    }
    if (at >= size) {
        return std::nullopt;
    }
    return raw[at];
}

} // namespace

std::optional<MacLhaEntry> MacLhaEntryFromHeader(const std::uint8_t* raw, std::size_t size,
                                                 std::uint64_t length, std::int64_t mtime) {
    if (size < 24 || raw[20] > 3) {
        return std::nullopt;
    }
    const int level = raw[20];
    if (OsIdOf(raw, size, level) != kMacLhaOsId) {
        return std::nullopt;
    }
    std::optional<LzhStoredName> stored = LzhNameFromHeader(raw, size, level);
    if (!stored) {
        return std::nullopt;
    }
    const std::size_t slash = stored->name.rfind('/');
    MacLhaEntry entry;
    entry.fileName = slash == std::string::npos ? stored->name : stored->name.substr(slash + 1);
    entry.length = length;
    entry.mtime = mtime;
    return entry;
}

std::optional<std::uint64_t>
MacBinaryContentLength(const std::array<std::uint8_t, kMacBinaryHeaderSize>& header,
                       const MacLhaEntry& entry) {
    const std::uint8_t* h = header.data();
    if (h[kOldVersion] != 0 || h[kZeroByte74] != 0 || h[kZeroByte82] != 0 ||
        !AllZero(h + kCommentLength, h + kMacBinaryHeaderSize)) {
        return std::nullopt;
    }
    // MacLHA writes the entry's own name; a MacBinary file stored on purpose
    // usually carries another (its name ends in .bin).
    const std::size_t nameLength = h[kNameLength];
    if (nameLength > kNameField || nameLength != entry.fileName.size() ||
        std::memcmp(h + kName, entry.fileName.data(), nameLength) != 0 ||
        !AllZero(h + kName + nameLength, h + kName + kNameField)) {
        return std::nullopt;
    }
    // Header and both forks, padded to 128 bytes, are all the stored data.
    const std::uint64_t dataFork = BigEndian32(h + kDataForkLength);
    const std::uint64_t resourceFork = BigEndian32(h + kResourceForkLength);
    const std::uint64_t padded = (kMacBinaryHeaderSize + dataFork + resourceFork + 127) & ~127ull;
    if (padded != entry.length) {
        return std::nullopt;
    }
    const std::int64_t modified = BigEndian32(h + kModified);
    if (modified < kMacEpochOffset) {
        return std::nullopt;
    }
    const std::int64_t difference = modified - kMacEpochOffset - entry.mtime;
    if (difference > kMostZoneOffset || difference < -kMostZoneOffset) {
        return std::nullopt;
    }
    return dataFork > 0 ? dataFork : resourceFork;
}

bool MacBinarySink::BeginEntry(const EntryInfo& entry) {
    Reset();
    current_ = std::move(expected_);
    expected_.reset();
    if (!inner_.BeginEntry(entry)) {
        current_.reset();
        return false;
    }
    if (current_ && current_->length >= kMacBinaryHeaderSize) {
        state_ = State::Looking;
    }
    return true;
}

bool MacBinarySink::WriteData(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (state_ == State::Looking) {
        const std::size_t take = std::min(size, kMacBinaryHeaderSize - collected_);
        std::memcpy(header_.data() + collected_, bytes, take);
        collected_ += take;
        bytes += take;
        size -= take;
        if (collected_ < kMacBinaryHeaderSize) {
            return true;
        }
        if (std::optional<std::uint64_t> content = MacBinaryContentLength(header_, *current_)) {
            state_ = State::Stripped;
            remaining_ = *content;
        } else if (!Flush()) {
            return false;
        }
    }
    if (state_ == State::Stripped) {
        // What follows the kept fork (padding, the other fork) is decoded and
        // checked but not written.
        const std::size_t keep =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
        remaining_ -= keep;
        return keep == 0 || inner_.WriteData(bytes, keep);
    }
    return size == 0 || inner_.WriteData(bytes, size);
}

bool MacBinarySink::EndEntry() {
    // Data shorter than a header is written as it came.
    const bool flushed = state_ != State::Looking || Flush();
    Reset();
    return flushed && inner_.EndEntry();
}

void MacBinarySink::Fail(const std::string& message) {
    Reset();
    inner_.Fail(message);
}

bool MacBinarySink::Flush() {
    state_ = State::PassThrough;
    return collected_ == 0 || inner_.WriteData(header_.data(), collected_);
}

void MacBinarySink::Reset() {
    state_ = State::PassThrough;
    collected_ = 0;
    remaining_ = 0;
    current_.reset();
}
