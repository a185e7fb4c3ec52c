#include "ArchiveEntryKind.h"
#include "ArchiveHandle.h"
#include "DecodeSink.h"
#include "EmptyZip.h"
#include "EntryName.h"
#include "ZipPipes.h"

#include <archive_entry.h>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// With the helper's UTF-8 locale, libarchive hands a name flagged as UTF-8 as
// it is, and any other name as its stored bytes: UTF-8 from most tools,
// CP932 from Japanese Windows. Guessing tells the two apart.
EntryInfo InfoOf(archive_entry* entry, int index) {
    EntryInfo info;
    const char* name = archive_entry_pathname(entry);
    // A name flagged as UTF-8 that is not: libarchive gives nothing to go on.
    info.rawName = name != nullptr ? name : "unnamed-entry-" + std::to_string(index);
    info.encoding = NameEncoding::Guess;
    info.kind = KindOf(entry);
    info.mode = archive_entry_perm(entry);
    info.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    info.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    // A zip stores a link's target as its data; libarchive hands it over here.
    if (const char* target = archive_entry_symlink(entry)) {
        info.linkTarget = NameToUtf8(target, NameEncoding::Guess);
    }
    return info;
}

bool CopyData(archive* a, DecodeSink& sink) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            return true;
        }
        if (rc != ARCHIVE_OK) {
            sink.Fail(ArchiveMessage(a));
            return false;
        }
        if (!sink.WriteData(block, size)) {
            return false;
        }
    }
}

} // namespace

bool DecodeZip(const std::string& archivePath, DecodeSink& sink) {
    ArchiveReader reader(archive_read_new());
    archive* a = reader.get();
    archive_read_support_format_zip_seekable(a);
    if (archive_read_open_filename(a, archivePath.c_str(), kReadBlock) != ARCHIVE_OK) {
        if (IsEmptyZip(archivePath)) {
            return true;
        }
        sink.Fail(std::string("the archive cannot be read as a zip archive: ") + ArchiveMessage(a) +
                  ".");
        return false;
    }
    if (const auto pipe = FirstZipPipe(archivePath)) {
        EntryInfo info;
        info.rawName = *pipe;
        info.kind = EntryKind::Pipe;
        sink.BeginEntry(info); // fails the run, naming the entry
        return false;
    }
    for (int index = 1;; ++index) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) {
            return true;
        }
        // A warning here is about the name only; the entry itself is sound.
        if (rc < ARCHIVE_WARN) {
            sink.Fail(std::string("the archive cannot be read: ") + ArchiveMessage(a) + ".");
            return false;
        }
        if (!sink.BeginEntry(InfoOf(entry, index))) {
            if (sink.Failed()) {
                return false;
            }
            continue;
        }
        if (!CopyData(a, sink) || !sink.EndEntry()) {
            return false;
        }
    }
}
