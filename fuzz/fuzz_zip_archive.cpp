// A whole zip archive through what the helper does before libarchive could
// take over: the end records, the central directory (ZIP64 too) with every
// offset checked, the local headers against it, the plan joining
// libarchive's listing with the directory, and each planned file's data,
// stored or deflated, through our reader.
#include "FuzzFile.h"

#include "ArchiveBytes.h"
#include "ArchiveEntryKind.h"
#include "ArchiveHandle.h"
#include "EntryName.h"
#include "ZipAgreement.h"
#include "ZipCentralDirectory.h"
#include "ZipEntryData.h"
#include "ZipEntryPlan.h"

#include <archive_entry.h>

#include <cstdlib>

namespace {

constexpr std::size_t kMostEntries = 256;
// Output handed over per input, at most: a deflated bomb stops here.
constexpr std::uint64_t kMostOutput = 8 << 20;

// libarchive's listing, as the helper takes it; false when it fails.
bool List(const std::uint8_t* data, std::size_t size, std::vector<ZipListedEntry>& listed) {
    ArchiveReader reader(archive_read_new());
    archive_read_support_format_zip_seekable(reader.get());
    if (archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK) {
        return false;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(reader.get(), &entry);
        if (rc == ARCHIVE_EOF) {
            return true;
        }
        if (rc != ARCHIVE_OK || listed.size() >= kMostEntries) {
            return false;
        }
        ZipListedEntry item;
        const char* name = archive_entry_pathname(entry);
        item.named = name != nullptr;
        item.info.rawName = name != nullptr ? name : "";
        item.info.kind = KindOf(entry);
        item.info.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        listed.push_back(std::move(item));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    FuzzFile file(data, size);
    ArchiveBytes archive(file.Path());
    if (!archive.IsOpen()) {
        std::abort();
    }
    FindZipEndRecords(archive);
    std::vector<ZipDataEntry> entries;
    ZipLayout layout;
    if (!ReadZipCentralDirectory(archive, entries, layout) || entries.size() > kMostEntries) {
        return 0;
    }
    if ((data[size - 1] & 1) != 0) {
        archive.ReadWholeIfSmall();
    }
    std::string reason;
    if (!ZipReadersAgree(archive, entries, layout, reason)) {
        return 0;
    }
    for (const ZipDataEntry& entry : entries) {
        std::uint64_t offset = 0;
        if (ZipDataOffset(archive, entry, offset) && offset > size) {
            std::abort();
        }
    }
    std::vector<ZipListedEntry> listed;
    ZipPlan plan;
    if (!List(data, size, listed) || !MakeZipPlan(std::move(listed), entries, plan)) {
        return 0;
    }
    ZipEntryData reader(archive);
    std::uint64_t output = 0;
    for (const ZipPlan::Entry& entry : plan.entries) {
        MakeEntryPath(entry.info.rawName, entry.info.encoding);
        if (entry.data < 0) {
            continue;
        }
        const ZipDataEntry& where = plan.data[static_cast<std::size_t>(entry.data)];
        std::uint64_t written = 0;
        auto write = [&](const iovec* pieces, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                written += pieces[i].iov_len;
                output += pieces[i].iov_len;
            }
            return output < kMostOutput;
        };
        const auto outcome = reader.Decode(where, write, reason);
        if (outcome == ZipEntryData::Outcome::Whole && written != where.size) {
            std::abort();
        }
        if (output >= kMostOutput) {
            break;
        }
    }
    return 0;
}
