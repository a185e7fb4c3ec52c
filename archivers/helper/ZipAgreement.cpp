#include "ZipAgreement.h"

#include "EntryName.h"
#include "StoredUnixMode.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
constexpr std::uint16_t kMaskedLocalFlag = 0x2000;
constexpr std::uint16_t kUtf8Flag = 0x0800;
// The flags that change how an entry is read: encryption (traditional or
// strong), a data descriptor, a UTF-8 name, a masked local header.
constexpr std::uint16_t kReadingFlags =
    0x0001 | kDescriptorFlag | 0x0040 | kUtf8Flag | kMaskedLocalFlag;
constexpr unsigned kUnixHost = 3;
constexpr std::uint32_t kDosFolder = 0x10;
constexpr std::size_t kScanBlock = 1 << 20;

std::uint64_t Little(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

bool Fail(std::string& reason, const char* why) {
    reason = why;
    return false;
}

// Where a reader of some archive kind would see something begin: a zip
// record, a cabinet's signature, an LZH header's method.
bool ArchiveMarkAt(const unsigned char* p, std::size_t left) {
    if (left >= 4 && p[0] == 'P' && p[1] == 'K') {
        const unsigned char a = p[2];
        const unsigned char b = p[3];
        return (a == 1 && b == 2) || (a == 3 && b == 4) || (a == 5 && b == 6) ||
               (a == 6 && (b == 6 || b == 7)) || (a == 7 && b == 8);
    }
    if (left >= 4 && p[0] == 'M' && p[1] == 'S' && p[2] == 'C' && p[3] == 'F') {
        return true;
    }
    return left >= 5 && p[0] == '-' && p[1] == 'l' && (p[2] == 'h' || p[2] == 'z') && p[4] == '-';
}

// A cabinet header a cabinet reader scanning the file would take: its
// signature, reserved field, version 1.3, and a length within what follows.
bool CabinetAt(const unsigned char* p, std::size_t left) {
    return left >= 36 && Little(p, 4) == 0x4643534D && Little(p + 4, 4) == 0 &&
           Little(p + 8, 4) >= 36 && Little(p + 8, 4) <= left && p[24] == 3 && p[25] == 1 &&
           Little(p + 26, 2) > 0;
}

// An LZH header an LZH reader scanning the file would take: a method at
// offset 2, and the header's checksum (levels 0 and 1) or length (level 2).
bool LzhHeaderAt(const unsigned char* p, std::size_t left) {
    if (left < 22 || p[2] != '-' || p[3] != 'l' || (p[4] != 'h' && p[4] != 'z') || p[6] != '-') {
        return false;
    }
    const unsigned level = p[20];
    if (level == 2) {
        const std::uint64_t size = Little(p, 2);
        return size >= 26 && size <= left;
    }
    if (level > 1 || p[0] < 22 || static_cast<std::size_t>(p[0]) + 2 > left) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 2; i < static_cast<std::size_t>(p[0]) + 2; ++i) {
        sum += p[i];
    }
    return (sum & 0xFF) == p[1];
}

// Reads [from, to) in blocks (each with a few bytes of the next, so that a
// mark across blocks is seen) and asks found at each offset.
template <typename Found>
bool Scan(const ArchiveBytes& archive, std::uint64_t from, std::uint64_t to, std::size_t reach,
          Found&& found) {
    std::vector<unsigned char> block;
    for (std::uint64_t at = from; at < to; at += kScanBlock) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(kScanBlock + reach, to - at));
        block.resize(size);
        if (!archive.ReadFully(at, block.data(), size)) {
            return true; // unreadable: taken for the worst
        }
        const std::size_t starts = std::min<std::size_t>(size, kScanBlock);
        for (std::size_t i = 0; i < starts; ++i) {
            if (found(block.data() + i, size - i)) {
                return true;
            }
        }
    }
    return false;
}

struct LocalHeader {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0;
    std::string unicodeName;
};

// The local header at offset, whose name must be name; false when it is not there.
bool ReadLocal(const ArchiveBytes& archive, std::uint64_t offset, const std::string& name,
               LocalHeader& local, std::vector<unsigned char>& bytes, std::string& reason) {
    unsigned char header[kLocalSize];
    if (!archive.ReadFully(offset, header, sizeof header) || Little(header, 4) != kLocalSignature) {
        return Fail(reason, "an entry of the directory has no local header");
    }
    const auto nameLength = static_cast<std::size_t>(Little(header + 26, 2));
    const auto extraLength = static_cast<std::size_t>(Little(header + 28, 2));
    bytes.resize(nameLength + extraLength);
    if (nameLength != name.size() ||
        !archive.ReadFully(offset + kLocalSize, bytes.data(), bytes.size()) ||
        !std::equal(name.begin(), name.end(), bytes.begin(),
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
        return Fail(reason, "an entry's local header names another file than its directory entry");
    }
    local.flags = static_cast<std::uint16_t>(Little(header + 6, 2));
    local.method = static_cast<std::uint16_t>(Little(header + 8, 2));
    local.crc = static_cast<std::uint32_t>(Little(header + 14, 4));
    local.compressedSize = Little(header + 18, 4);
    local.size = Little(header + 22, 4);
    local.dataOffset = offset + kLocalSize + bytes.size();
    const unsigned char* extra = bytes.data() + nameLength;
    for (std::size_t at = 0; at + 4 <= extraLength;) {
        const std::uint64_t id = Little(extra + at, 2);
        const auto size = static_cast<std::size_t>(Little(extra + at + 2, 2));
        if (at + 4 + size > extraLength) {
            break;
        }
        const unsigned char* value = extra + at + 4;
        // A local ZIP64 field holds both sizes.
        if (id == 0x0001 && size >= 16 &&
            (local.size == 0xFFFFFFFF || local.compressedSize == 0xFFFFFFFF)) {
            local.size = Little(value, 8);
            local.compressedSize = Little(value + 8, 8);
        }
        if (id == 0x7075 && size >= 5 && value[0] == 1) {
            local.unicodeName.assign(reinterpret_cast<const char*>(value + 5), size - 5);
        }
        at += 4 + size;
    }
    return true;
}

// A data descriptor after the data, when it has its signature, must give the
// directory's CRC and sizes (in 32 or 64 bits): a reader going by local
// headers takes them from there.
bool DescriptorAgrees(const ArchiveBytes& archive, const ZipDataEntry& entry,
                      std::uint64_t dataEnd) {
    unsigned char d[24];
    if (dataEnd > archive.Size() || archive.Size() - dataEnd < 16 ||
        !archive.ReadFully(dataEnd, d,
                           std::min<std::uint64_t>(sizeof d, archive.Size() - dataEnd)) ||
        Little(d, 4) != kDescriptorSignature) {
        return true;
    }
    const bool narrow = Little(d + 8, 4) == entry.compressedSize && Little(d + 12, 4) == entry.size;
    const bool wide = archive.Size() - dataEnd >= 24 && Little(d + 8, 8) == entry.compressedSize &&
                      Little(d + 16, 8) == entry.size;
    return Little(d + 4, 4) == entry.crc && (narrow || wide);
}

bool HeadersAgree(const ZipDataEntry& entry, const LocalHeader& local, std::string& reason) {
    if (local.method != entry.method) {
        return Fail(reason,
                    "an entry's local header gives another compression method than its directory "
                    "entry");
    }
    if ((local.flags & kReadingFlags) != (entry.flags & kReadingFlags)) {
        return Fail(reason, "an entry's local header gives other flags than its directory entry");
    }
    if ((local.flags & (kDescriptorFlag | kMaskedLocalFlag)) == 0 &&
        (local.crc != entry.crc || local.compressedSize != entry.compressedSize ||
         local.size != entry.size)) {
        return Fail(reason,
                    "an entry's local header gives other sizes or another CRC than its directory "
                    "entry");
    }
    return true;
}

// Folder by its name or by its attributes (MS-DOS, or a Unix mode).
bool IsFolder(const ZipDataEntry& entry) {
    const bool unixFolder = (entry.madeBy >> 8) == kUnixHost &&
                            stored_mode::TypeOf(entry.attributes >> 16) == stored_mode::kFolder;
    return unixFolder || (entry.attributes & kDosFolder) != 0 ||
           (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'));
}

// Every name each entry may be written under, as the path it becomes; a name
// that a Unicode path field makes another entry's, with other content, fails.
bool UnicodeNamesAgree(const std::vector<ZipDataEntry>& entries,
                       const std::vector<std::string>& localUnicode, std::string& reason) {
    const bool any = std::any_of(entries.begin(), entries.end(),
                                 [](const ZipDataEntry& e) { return !e.unicodeName.empty(); }) ||
                     std::any_of(localUnicode.begin(), localUnicode.end(),
                                 [](const std::string& name) { return !name.empty(); });
    if (!any) {
        return true;
    }
    std::map<std::string, std::vector<std::size_t>> byPath;
    std::vector<bool> renamed(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ZipDataEntry& entry = entries[i];
        const NameEncoding encoding =
            (entry.flags & kUtf8Flag) != 0 ? NameEncoding::Utf8 : NameEncoding::Guess;
        const std::string stored = MakeEntryPath(entry.name, encoding).Display();
        std::set<std::string> paths{stored};
        for (const std::string* unicode : {&entry.unicodeName, &localUnicode[i]}) {
            if (!unicode->empty()) {
                std::string path = MakeEntryPath(*unicode, NameEncoding::Utf8).Display();
                renamed[i] = renamed[i] || path != stored;
                paths.insert(std::move(path));
            }
        }
        for (const std::string& path : paths) {
            byPath[path].push_back(i);
        }
    }
    for (const auto& [path, indices] : byPath) {
        if (indices.size() < 2 || std::none_of(indices.begin(), indices.end(),
                                               [&](std::size_t i) { return renamed[i]; })) {
            continue;
        }
        const ZipDataEntry& first = entries[indices.front()];
        for (std::size_t i : indices) {
            if (entries[i].crc != first.crc || entries[i].size != first.size) {
                return Fail(reason,
                            "a Unicode path field gives an entry the name of another entry with "
                            "other content");
            }
        }
    }
    return true;
}

} // namespace

bool ZipReadersAgree(const ArchiveBytes& archive, const std::vector<ZipDataEntry>& entries,
                     const ZipLayout& layout, std::string& reason) {
    if (!layout.conflict.empty()) {
        reason = layout.conflict;
        return false;
    }
    // After the end record and its comment, bytes that a reader may take for
    // entries or that another archiver reads as its own.
    if (layout.end < archive.Size() &&
        Scan(archive, layout.end, archive.Size(), 4, ArchiveMarkAt)) {
        return Fail(reason, "bytes after the archive's end hold entries or another archive");
    }
    std::vector<const ZipDataEntry*> byOffset;
    byOffset.reserve(entries.size());
    for (const ZipDataEntry& entry : entries) {
        byOffset.push_back(&entry);
    }
    std::sort(byOffset.begin(), byOffset.end(), [](const ZipDataEntry* a, const ZipDataEntry* b) {
        return a->localHeaderOffset < b->localHeaderOffset;
    });
    // Before the first entry: a self-extractor's stub, which stays, unless it
    // holds a zip entry, cabinet or LZH archive of its own that its reader would take.
    const std::uint64_t first =
        byOffset.empty() ? layout.directory : byOffset.front()->localHeaderOffset;
    if (first > 0) {
        unsigned char head[4];
        if ((archive.ReadFully(0, head, sizeof head) && Little(head, 4) == kLocalSignature) ||
            Scan(archive, 0, first, 0, [](const unsigned char* p, std::size_t left) {
                return CabinetAt(p, left) || LzhHeaderAt(p, left);
            })) {
            return Fail(reason, "the bytes before the archive hold another archive");
        }
    }
    std::vector<std::string> localUnicode(entries.size());
    std::vector<unsigned char> bytes;
    std::uint64_t previousEnd = 0;
    std::uint64_t previousStart = 0;
    for (std::size_t i = 0; i < byOffset.size(); ++i) {
        const ZipDataEntry& entry = *byOffset[i];
        if (i > 0 && entry.localHeaderOffset == previousStart) {
            return Fail(reason, "two entries of the directory share the same data");
        }
        if (i > 0 && entry.localHeaderOffset < previousEnd) {
            return Fail(reason, "the headers and data of two entries overlap");
        }
        LocalHeader local;
        if (!ReadLocal(archive, entry.localHeaderOffset, entry.name, local, bytes, reason) ||
            !HeadersAgree(entry, local, reason)) {
            return false;
        }
        if (local.dataOffset > layout.directory ||
            entry.compressedSize > layout.directory - local.dataOffset) {
            return Fail(reason, "an entry's data runs into the directory");
        }
        const std::uint64_t dataEnd = local.dataOffset + entry.compressedSize;
        if ((entry.flags & kDescriptorFlag) != 0 && !DescriptorAgrees(archive, entry, dataEnd)) {
            return Fail(reason,
                        "an entry's data descriptor gives other sizes or another CRC than its "
                        "directory entry");
        }
        // Readers that go by the attributes make a folder and drop the data;
        // those that go by the name write a file.
        if (IsFolder(entry) &&
            (entry.size > 0 || (entry.method == 0 && entry.compressedSize > 0))) {
            return Fail(reason, "an entry marked as a folder holds data");
        }
        localUnicode[static_cast<std::size_t>(&entry - entries.data())] =
            std::move(local.unicodeName);
        previousStart = entry.localHeaderOffset;
        previousEnd = dataEnd;
    }
    return UnicodeNamesAgree(entries, localUnicode, reason);
}
