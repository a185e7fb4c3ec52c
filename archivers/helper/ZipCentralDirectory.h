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
    std::uint64_t localHeaderOffset = 0; // in the file, past any bytes put before the archive
    std::uint16_t madeBy = 0;            // its high byte names the system that wrote it
    std::uint32_t attributes = 0;        // external attributes
    std::string unicodeName;             // the Info-ZIP Unicode path field's, when there is one

    bool Encrypted() const { return (flags & 0x0041) != 0; } // traditional or strong
};

// Where the archive lies in its file.
struct ZipLayout {
    // Bytes put before the archive that its offsets do not count (a
    // self-extractor's stub added without moving them).
    std::uint64_t prefix = 0;
    std::uint64_t directory = 0; // where the central directory starts in the file
    std::uint64_t end = 0;       // where the end record and its comment end
    // Set when the 32-bit and ZIP64 end records describe different directories.
    std::string conflict;
};

// Reads the central directory of the archive (ZIP64 too), every
// offset and length checked against the file. False for anything this reader
// does not vouch for: no end record, a directory that runs outside the file,
// split archives, an encrypted directory. The fast decoder takes only an
// archive without prefix and with nothing after its end.
bool ReadZipCentralDirectory(const ArchiveBytes& archive, std::vector<ZipDataEntry>& entries,
                             ZipLayout& layout);
// The same, false too for an archive with bytes before or after it.
bool ReadZipCentralDirectory(const ArchiveBytes& archive, std::vector<ZipDataEntry>& entries);

// The end records a reader could take, searched as far back as a comment
// reaches; the entries declared by the one nearest the end (ZIP64 too).
struct ZipEndRecords {
    int plausible = 0;
    std::optional<std::uint64_t> declaredEntries;
};
ZipEndRecords FindZipEndRecords(const ArchiveBytes& archive);

// The offset of an entry's data, read from its local header; false when the
// header is not there or its name and extra field run past the data's end.
bool ZipDataOffset(const ArchiveBytes& archive, const ZipDataEntry& entry,
                   std::uint64_t& dataOffset);
