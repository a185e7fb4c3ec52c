/*
 * Decodes a cabinet by walking two lists in step: libarchive supplies the headers and data, while
 * the caller's libmspack list supplies the expected lengths and, through infoOf, what the sink is
 * told. LibarchiveReadsCab decides from the set and its folders' methods whether a cabinet suits
 * this path. DecodeCabWithLibarchive then pairs each header with a listed file and lets CopyData
 * move its bytes to the sink.
 */
#include "CabLibarchiveDecode.h"

#include "CabSet.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

std::string ErrorText(archive* reader) {
    const char* text = archive_error_string(reader);
    return text != nullptr ? text : "the cabinet cannot be read";
}

bool CopyData(archive* reader, DecodeSink& sink) {
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            return true;
        }
        // Unlike for headers, a warning here ends the entry as a failure, since the data itself
        // would be in doubt.
        if (result != ARCHIVE_OK) {
            sink.Fail(ErrorText(reader) + ".");
            return false;
        }
        if (size > 0 && !sink.WriteData(block, size)) {
            return false;
        }
    }
}

} // namespace

bool LibarchiveReadsCab(const CabSet& set) {
    if (!set.IsSingle()) {
        return false;
    }
    for (const mscabd_folder* folder = set.Folders(); folder != nullptr; folder = folder->next) {
        // The macro keeps only the method bits of comp_type, which can also carry compression
        // parameters. One folder with another method rules out the whole cabinet.
        const int method = MSCABD_COMP_METHOD(folder->comp_type);
        if (method != MSCAB_COMP_NONE && method != MSCAB_COMP_MSZIP) {
            return false;
        }
    }
    return true;
}

CabDecodeResult DecodeCabWithLibarchive(const std::string& archivePath, const mscabd_file* files,
                                        const std::function<EntryInfo(const mscabd_file&)>& infoOf,
                                        DecodeSink& sink) {
    ArchivePtr reader(archive_read_new());
    if (!reader || archive_read_support_format_cab(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlock) != ARCHIVE_OK) {
        return CabDecodeResult::NotReadable;
    }
    bool begun = false;
    const mscabd_file* file = files;
    // Advancing is safe because the body only reaches the next round after agrees has shown file
    // to be non-null. If three files are listed and libarchive ends after two, the third round
    // finds no agreement and fails.
    for (;; file = file->next) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF && file == nullptr) {
            return CabDecodeResult::Done;
        }
        // Both readers list the files in the order they are stored; where
        // they disagree, libmspack reads the cabinet if nothing was begun.
        // A warning is about a name that libarchive cannot convert: its names
        // are not used.
        const bool read = result == ARCHIVE_OK || result == ARCHIVE_WARN;
        const bool agrees = read && file != nullptr && archive_entry_size_is_set(entry) &&
                            archive_entry_size(entry) == static_cast<la_int64_t>(file->length);
        if (!agrees) {
            if (!begun) {
                return CabDecodeResult::NotReadable;
            }
            sink.Fail(read || result == ARCHIVE_EOF
                          ? "the cabinet's file list cannot be read consistently."
                          : ErrorText(reader.get()) + ".");
            return CabDecodeResult::Failed;
        }
        // Set before the sink is asked, so even a declined entry rules out NotReadable from here
        // on.
        begun = true;
        if (!sink.BeginEntry(infoOf(*file))) {
            if (sink.Failed()) {
                return CabDecodeResult::Failed;
            }
            continue; // the next header read skips the data
        }
        if (!CopyData(reader.get(), sink) || !sink.EndEntry()) {
            return CabDecodeResult::Failed;
        }
    }
}
