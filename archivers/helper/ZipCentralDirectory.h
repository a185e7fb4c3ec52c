#pragma once

#include "ArchiveBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where each entry's data lies in a zip archive, read from its central
// directory: what the fast decoder needs and libarchive does not tell.
struct ZipDataEntry {
    std::string name; // as stored in the central directory
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0;

    bool Encrypted() const { return (flags & 0x0041) != 0; } // traditional or strong
};

// Reads the central directory of the archive (ZIP64 too), every
// offset and length checked against the file. False for anything this reader
// does not vouch for: no end record, a directory that runs outside the file,
// data prepended before the archive, split archives, an encrypted directory.
bool ReadZipCentralDirectory(const ArchiveBytes& archive, std::vector<ZipDataEntry>& entries);

// The end records a reader could take, searched as far back as a comment
// reaches; the entries declared by the one nearest the end (ZIP64 too).
struct ZipEndRecords {
    int plausible = 0;
    std::optional<std::uint64_t> declaredEntries;
};
ZipEndRecords FindZipEndRecords(const ArchiveBytes& archive);

// False, with the reason, when two directory entries share one local header
// or a local header names another file than its directory entry: readers
// that go by one or the other then write different files.
bool ZipLocalHeadersAgree(const ArchiveBytes& archive, const std::vector<ZipDataEntry>& entries,
                          std::string& reason);

// The offset of an entry's data, read from its local header; false when the
// header is not there or its name and extra field run past the data's end.
bool ZipDataOffset(const ArchiveBytes& archive, const ZipDataEntry& entry,
                   std::uint64_t& dataOffset);
