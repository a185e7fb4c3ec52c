#include "LzhLibarchiveDecode.h"

#include "ArchiveEntryKind.h"
#include "EntryName.h"
#include "LzhArchiveReader.h"

#include <archive_entry.h>

namespace {

// Hands the current entry's data to the sink. libarchive checks the CRC
// after the last block and reports a mismatch then, so a file that fails
// has been written in full and is removed by the sink's Fail.
bool CopyData(LzhArchiveReader& reader, DecodeSink& sink) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader.Get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            return true;
        }
        if (result != ARCHIVE_OK) {
            sink.Fail(reader.ErrorText() + ".");
            return false;
        }
        if (size > 0 && !sink.WriteData(block, size)) {
            return false;
        }
    }
}

} // namespace

bool DecodeLzhWithLibarchive(const std::string& archivePath, DecodeSink& sink) {
    LzhArchiveReader reader(archivePath);
    if (!reader.IsOpen()) {
        sink.Fail(reader.ErrorText() + ".");
        return false;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.Get(), &entry);
        if (result == ARCHIVE_EOF) {
            return true;
        }
        if (result != ARCHIVE_OK) {
            sink.Fail(reader.ErrorText() + ".");
            return false;
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) {
            sink.Fail("an entry has no readable name.");
            return false;
        }
        EntryInfo info;
        info.rawName = name;
        info.encoding = NameEncoding::Utf8;
        info.kind = KindOf(entry);
        info.mode = archive_entry_perm(entry) & 07777;
        info.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
        info.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        if (const char* target = archive_entry_symlink_utf8(entry)) {
            info.linkTarget = NameToUtf8(target, NameEncoding::Utf8);
        }
        if (!sink.BeginEntry(info)) {
            if (sink.Failed()) {
                return false;
            }
            continue; // the next header read skips the data
        }
        if (!CopyData(reader, sink) || !sink.EndEntry()) {
            return false;
        }
    }
}
