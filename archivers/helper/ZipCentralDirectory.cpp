#include "ZipCentralDirectory.h"

#include <algorithm>
#include <optional>

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
// A larger directory is left to libarchive, which holds it whole too.
constexpr std::uint64_t kMaxDirectoryBytes = 256ull << 20;

std::uint64_t Little(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0; // where the record after the directory starts
};

// The end record nearest the end of the file whose comment reaches exactly to
// the end; else the one nearest the end whose comment lies within the file.
bool FindEnd(const ArchiveBytes& archive, std::uint64_t fileSize, DirectoryPlace& place,
             std::uint64_t& recordEnd) {
    if (fileSize < kEndSize) {
        return false;
    }
    std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    std::vector<unsigned char> bytes(tail);
    std::uint64_t tailStart = fileSize - tail;
    if (!archive.ReadFully(tailStart, bytes.data(), tail)) {
        return false;
    }
    std::optional<std::size_t> found;
    for (std::size_t at = tail - kEndSize + 1; at-- > 0;) {
        const unsigned char* p = bytes.data() + at;
        if (Little(p, 4) != kEndSignature || at + kEndSize + Little(p + 20, 2) > tail) {
            continue;
        }
        if (at + kEndSize + Little(p + 20, 2) == tail) {
            found = at;
            break;
        }
        if (!found) {
            found = at;
        }
    }
    if (!found) {
        return false;
    }
    const unsigned char* p = bytes.data() + *found;
    if (Little(p + 4, 2) != 0 || Little(p + 6, 2) != 0 || Little(p + 8, 2) != Little(p + 10, 2)) {
        return false; // split over several disks
    }
    place.entries = Little(p + 10, 2);
    place.size = Little(p + 12, 4);
    place.offset = Little(p + 16, 4);
    place.end = tailStart + *found;
    recordEnd = place.end + kEndSize + Little(p + 20, 2);
    return true;
}

// ZIP64: a locator just before the end record points at the larger record,
// which then describes the directory. False when it is there but unsound.
bool ReadEnd64(const ArchiveBytes& archive, DirectoryPlace& place, bool& present) {
    unsigned char locator[kEnd64LocatorSize];
    present = place.end >= kEnd64LocatorSize &&
              archive.ReadFully(place.end - kEnd64LocatorSize, locator, sizeof locator) &&
              Little(locator, 4) == kEnd64LocatorSignature;
    if (!present) {
        return true;
    }
    std::uint64_t recordOffset = Little(locator + 8, 8);
    std::uint64_t locatorOffset = place.end - kEnd64LocatorSize;
    if (Little(locator + 4, 4) != 0 || Little(locator + 16, 4) > 1 || locatorOffset < kEnd64Size ||
        recordOffset > locatorOffset - kEnd64Size) {
        return false;
    }
    unsigned char record[kEnd64Size];
    if (!archive.ReadFully(recordOffset, record, sizeof record) ||
        Little(record, 4) != kEnd64Signature || Little(record + 16, 4) != 0 ||
        Little(record + 20, 4) != 0 || Little(record + 24, 8) != Little(record + 32, 8)) {
        return false;
    }
    place.entries = Little(record + 32, 8);
    place.size = Little(record + 40, 8);
    place.offset = Little(record + 48, 8);
    place.end = recordOffset;
    return true;
}

// The ZIP64 extra field holds, in this order, each of the four values whose
// ordinary field is all ones.
bool ApplyZip64(const unsigned char* extra, std::size_t length, ZipDataEntry& entry, bool wantSize,
                bool wantCompressed, bool wantOffset) {
    std::size_t at = 0;
    while (at + 4 <= length) {
        std::uint64_t id = Little(extra + at, 2);
        std::size_t size = static_cast<std::size_t>(Little(extra + at + 2, 2));
        if (at + 4 + size > length) {
            return false;
        }
        if (id == 0x0001) {
            const unsigned char* p = extra + at + 4;
            std::size_t left = size;
            auto take = [&](std::uint64_t& value) {
                if (left < 8) {
                    return false;
                }
                value = Little(p, 8);
                p += 8;
                left -= 8;
                return true;
            };
            return (!wantSize || take(entry.size)) &&
                   (!wantCompressed || take(entry.compressedSize)) &&
                   (!wantOffset || take(entry.localHeaderOffset));
        }
        at += 4 + size;
    }
    return !wantSize && !wantCompressed && !wantOffset;
}

// The Info-ZIP Unicode path field (version 1): the name as UTF-8.
void ReadUnicodePath(const unsigned char* extra, std::size_t length, std::string& name) {
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint64_t id = Little(extra + at, 2);
        const auto size = static_cast<std::size_t>(Little(extra + at + 2, 2));
        if (at + 4 + size > length) {
            return;
        }
        if (id == 0x7075 && size >= 5 && extra[at + 4] == 1) {
            name.assign(reinterpret_cast<const char*>(extra + at + 9), size - 5);
            return;
        }
        at += 4 + size;
    }
}

} // namespace

ZipEndRecords FindZipEndRecords(const ArchiveBytes& archive) {
    ZipEndRecords found;
    if (!archive.IsOpen()) {
        return found;
    }
    const std::uint64_t fileSize = archive.Size();
    const std::size_t tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    std::vector<unsigned char> bytes(tail);
    const std::uint64_t tailStart = fileSize - tail;
    if (tail < kEndSize || !archive.ReadFully(tailStart, bytes.data(), tail)) {
        return found;
    }
    for (std::size_t at = tail - kEndSize + 1; at-- > 0;) {
        const unsigned char* p = bytes.data() + at;
        if (Little(p, 4) != kEndSignature || Little(p + 4, 2) != 0 || Little(p + 6, 2) != 0 ||
            Little(p + 8, 2) != Little(p + 10, 2)) {
            continue;
        }
        // One a reader could take: its directory lies before it and starts
        // with a directory record (or is empty).
        DirectoryPlace place;
        place.entries = Little(p + 10, 2);
        place.size = Little(p + 12, 4);
        place.offset = Little(p + 16, 4);
        place.end = tailStart + at;
        bool zip64 = false;
        unsigned char signature[4];
        if (!ReadEnd64(archive, place, zip64) || place.offset > place.end ||
            place.size > place.end - place.offset ||
            (place.entries != 0 && (!archive.ReadFully(place.offset, signature, sizeof signature) ||
                                    Little(signature, 4) != kCentralSignature))) {
            continue;
        }
        if (found.plausible++ == 0) {
            found.declaredEntries = place.entries;
        }
    }
    return found;
}

bool ReadZipCentralDirectory(const ArchiveBytes& archive, std::vector<ZipDataEntry>& entries,
                             ZipLayout& layout) {
    if (!archive.IsOpen()) {
        return false;
    }
    const std::uint64_t fileSize = archive.Size();
    DirectoryPlace place;
    if (!FindEnd(archive, fileSize, place, layout.end)) {
        return false;
    }
    const DirectoryPlace plain = place;
    bool zip64 = false;
    if (!ReadEnd64(archive, place, zip64) ||
        (!zip64 &&
         (place.entries == 0xFFFF || place.size == 0xFFFFFFFF || place.offset == 0xFFFFFFFF))) {
        return false;
    }
    // Readers that take the 32-bit record and those that take the ZIP64 one
    // must find the same directory; all ones mean "see the ZIP64 record".
    if (zip64 && ((plain.entries != 0xFFFF && plain.entries != place.entries) ||
                  (plain.size != 0xFFFFFFFF && plain.size != place.size) ||
                  (plain.offset != 0xFFFFFFFF && plain.offset != place.offset))) {
        layout.conflict = "the 32-bit and ZIP64 end records describe different directories";
    }
    // The directory ends where the end records begin; what lies before it
    // beyond its offset was put before the archive (not for ZIP64, whose
    // record is found by an offset that would not count it either).
    if (place.size > kMaxDirectoryBytes || place.offset > place.end ||
        place.size > place.end - place.offset || place.entries > place.size / kCentralSize) {
        return false;
    }
    layout.prefix = place.end - place.offset - place.size;
    if (zip64 && layout.prefix != 0) {
        return false;
    }
    const std::uint64_t stored = place.offset;
    place.offset += layout.prefix;
    layout.directory = place.offset;
    std::vector<unsigned char> directory(static_cast<std::size_t>(place.size));
    if (!archive.ReadFully(place.offset, directory.data(), directory.size())) {
        return false;
    }
    entries.clear();
    entries.reserve(static_cast<std::size_t>(place.entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        if (directory.size() - at < kCentralSize) {
            return false;
        }
        const unsigned char* p = directory.data() + at;
        if (Little(p, 4) != kCentralSignature) {
            return false;
        }
        std::size_t nameLength = static_cast<std::size_t>(Little(p + 28, 2));
        std::size_t extraLength = static_cast<std::size_t>(Little(p + 30, 2));
        std::size_t commentLength = static_cast<std::size_t>(Little(p + 32, 2));
        if (directory.size() - at - kCentralSize < nameLength + extraLength + commentLength) {
            return false;
        }
        ZipDataEntry entry;
        entry.madeBy = static_cast<std::uint16_t>(Little(p + 4, 2));
        entry.flags = static_cast<std::uint16_t>(Little(p + 8, 2));
        entry.method = static_cast<std::uint16_t>(Little(p + 10, 2));
        entry.crc = static_cast<std::uint32_t>(Little(p + 16, 4));
        entry.compressedSize = Little(p + 20, 4);
        entry.size = Little(p + 24, 4);
        entry.attributes = static_cast<std::uint32_t>(Little(p + 38, 4));
        entry.localHeaderOffset = Little(p + 42, 4);
        std::uint64_t disk = Little(p + 34, 2);
        entry.name.assign(reinterpret_cast<const char*>(p + kCentralSize), nameLength);
        const unsigned char* extra = p + kCentralSize + nameLength;
        if (!ApplyZip64(extra, extraLength, entry, entry.size == 0xFFFFFFFF,
                        entry.compressedSize == 0xFFFFFFFF,
                        entry.localHeaderOffset == 0xFFFFFFFF) ||
            (disk != 0 && disk != 0xFFFF) || entry.localHeaderOffset > stored ||
            entry.compressedSize > stored - entry.localHeaderOffset) {
            return false;
        }
        entry.localHeaderOffset += layout.prefix;
        ReadUnicodePath(extra, extraLength, entry.unicodeName);
        entries.push_back(std::move(entry));
        at += kCentralSize + nameLength + extraLength + commentLength;
    }
    return at == directory.size();
}

bool ReadZipCentralDirectory(const ArchiveBytes& archive, std::vector<ZipDataEntry>& entries) {
    ZipLayout layout;
    return ReadZipCentralDirectory(archive, entries, layout) && layout.prefix == 0 &&
           layout.end == archive.Size();
}

bool ZipDataOffset(const ArchiveBytes& archive, const ZipDataEntry& entry,
                   std::uint64_t& dataOffset) {
    const std::uint64_t fileSize = archive.Size();
    unsigned char header[kLocalSize];
    if (entry.localHeaderOffset > fileSize || fileSize - entry.localHeaderOffset < kLocalSize ||
        !archive.ReadFully(entry.localHeaderOffset, header, sizeof header) ||
        Little(header, 4) != kLocalSignature) {
        return false;
    }
    std::uint64_t start =
        entry.localHeaderOffset + kLocalSize + Little(header + 26, 2) + Little(header + 28, 2);
    if (start > fileSize || fileSize - start < entry.compressedSize) {
        return false;
    }
    dataOffset = start;
    return true;
}
