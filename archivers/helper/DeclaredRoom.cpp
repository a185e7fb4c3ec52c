/*
 * Adds up the sizes and entry counts that the headers of a zip, LZH or cabinet file declare, then
 * tests whether the disks involved can take them and still keep their reserve. DeclaredContentOf
 * picks the header reader by archive kind and passes the byte total on for progress. The caller
 * hands that result to DeclaredRoomShortfall, which asks a free-space guard about the
 * destination's disk and, when it is a different one, the archive's. The answer is a sentence for
 * the user, or an empty string when nothing speaks against unpacking.
 */
#include "DeclaredRoom.h"

#include "../FreeReserve.h"
#include "../UniqueFd.h"
#include "../UnpackProtocol.h"
#include "FreeSpaceGuard.h"
#include "ProgressRecord.h"
#include "ZipCentralDirectory.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <memory>
#include <mspack.h>
#include <sys/stat.h>
#include <vector>

namespace {

namespace up = unpack_protocol;

std::optional<DeclaredContent> ZipContent(const std::string& archive) {
    std::vector<ZipDataEntry> entries;
    if (!ReadZipCentralDirectory(ArchiveBytes(archive), entries)) {
        return std::nullopt;
    }
    DeclaredContent content;
    for (const ZipDataEntry& entry : entries) {
        content.bytes += entry.size;
        ++content.entries;
    }
    return content;
}

// LZH headers lie one after the other; the reader seeks over the data.
std::optional<DeclaredContent> LzhContent(const std::string& archive) {
    const std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                               archive_read_free);
    // Only the LHA reader is enabled, so a file in another format gives no content rather than a
    // sum from some other reader.
    if (!reader || archive_read_support_format_lha(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) {
        return std::nullopt;
    }
    DeclaredContent content;
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    // A warning still delivers a usable entry, so it counts like a clean one; any other result
    // ends the loop.
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           rc == ARCHIVE_WARN) {
        // An entry without a size still counts as an entry. The test for more than zero also keeps
        // a negative size from becoming a huge unsigned number in the cast.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            content.bytes += static_cast<std::uint64_t>(archive_entry_size(entry));
        }
        ++content.entries;
    }
    // Only a true end of archive makes the sums complete. An error halfway discards them, since a
    // partial total would pass for the whole.
    if (rc != ARCHIVE_EOF) {
        return std::nullopt;
    }
    return content;
}

// The file list of the first cabinet of a set; what lies in later ones is
// guarded while it is written.
std::optional<DeclaredContent> CabContent(const std::string& archive) {
    // Given no system of its own, libmspack uses its default file functions and opens the cabinet
    // by path.
    mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
    if (cabd == nullptr) {
        return std::nullopt;
    }
    std::optional<DeclaredContent> content;
    if (mscabd_cabinet* cabinet = cabd->open(cabd, archive.c_str())) {
        // Set once the cabinet opens, so one with an empty file list gives zero entries, while one
        // that cannot be opened gives nothing.
        content.emplace();
        for (const mscabd_file* file = cabinet->files; file != nullptr; file = file->next) {
            content->bytes += file->length;
            ++content->entries;
        }
        // Closing frees the file list walked above, so it comes after the sums and before the
        // decompressor is destroyed.
        cabd->close(cabd, cabinet);
    }
    mspack_destroy_cab_decompressor(cabd);
    return content;
}

// What the files take on a disk whose blocks are the guard's: as the writer charges them.
std::uint64_t Charged(const DeclaredContent& content, const FreeSpaceGuard& guard) {
    // The byte total is rounded once, not file by file: two entries of 3,000 bytes are charged as
    // Rounded(6000) plus twice the entry overhead.
    return guard.Rounded(content.bytes) + content.entries * guard.EntryOverhead();
}

std::string Shortfall(const DeclaredContent& content, int archiveFd, const char* disk,
                      std::uint64_t reserveBytes, std::uint64_t reserveInodes) {
    FreeSpaceGuard guard(archiveFd, reserveBytes, reserveInodes);
    if (guard.Fits(Charged(content, guard), content.entries)) {
        return "";
    }
    const std::string declared = "the archive declares " + std::to_string(content.entries) +
                                 (content.entries == 1 ? " entry of " : " entries of ") +
                                 std::to_string(content.bytes) + " bytes";
    // Asked only after Fits has said no, to name the limit that was hit: inodes here, otherwise
    // bytes.
    if (guard.InodesRanShort()) {
        return declared + ", which would leave fewer than the reserve of " +
               std::to_string(guard.ReserveInodes()) + " free inodes on " + disk + ".";
    }
    return declared + ", which would leave less than the reserve of " +
           free_reserve::HumanBytes(guard.ReserveBytes()) + " free on " + disk + ".";
}

} // namespace

namespace {

std::optional<DeclaredContent> ContentOf(const std::string& kind, const std::string& archive) {
    if (kind == up::kZip) {
        return ZipContent(archive);
    }
    if (kind == up::kLzh) {
        return LzhContent(archive);
    }
    if (kind == up::kCab) {
        return CabContent(archive);
    }
    return std::nullopt;
}

} // namespace

std::optional<DeclaredContent> DeclaredContentOf(const std::string& kind,
                                                 const std::string& archive) {
    std::optional<DeclaredContent> content = ContentOf(kind, archive);
    // A zero total is passed on too; only unreadable headers or another kind skip this.
    if (content) {
        // What the unpacking's progress is measured against.
        progress_record::Declared(content->bytes);
    }
    return content;
}

std::string DeclaredRoomShortfall(const DeclaredContent& content, const std::string& archive,
                                  int destinationFd, std::uint64_t reserveBytes,
                                  std::uint64_t reserveInodes) {
    // The files end beside the archive: its own disk must take them too. The
    // archive is reached through its handed file, which lies on that disk.
    const UniqueFd archiveFd(open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    // Device numbers tell whether both descriptors lie on one file system. If the archive cannot
    // be opened or either fstat fails, the disks are not treated as apart and only the destination
    // is checked.
    struct stat destination {};
    struct stat beside {};
    const bool known = archiveFd.Get() >= 0 && fstat(destinationFd, &destination) == 0 &&
                       fstat(archiveFd.Get(), &beside) == 0;
    const bool apart = known && beside.st_dev != destination.st_dev;
    // When both are known to share a disk, one check covers them and the message names it as the
    // archive's.
    std::string shortfall = Shortfall(content, destinationFd,
                                      known && !apart ? "the archive's disk" : "the destination",
                                      reserveBytes, reserveInodes);
    if (!shortfall.empty() || !apart) {
        return shortfall;
    }
    // Reached only with both stats known, so the descriptor is valid here. The full content is
    // charged again, because this disk has to hold all the files as well.
    return Shortfall(content, archiveFd.Get(), "the archive's disk", reserveBytes, reserveInodes);
}
