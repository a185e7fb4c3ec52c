#include "LzhDecoderChoice.h"

#include "ArchiveBytes.h"
#include "LzhArchiveReader.h"
#include "LzhLhasaDecode.h"
#include "LzhLhasaStreams.h"

#include <array>
#include <memory>
#include <string_view>

namespace {

// libarchive names the current entry's method in its format name, "lha -lh5-".
bool LibarchiveDecodes(std::string_view formatName) {
    constexpr std::string_view prefix = "lha ";
    if (formatName.substr(0, prefix.size()) != prefix) {
        return false;
    }
    const std::string_view method = formatName.substr(prefix.size());
    // lz4 is LArc's stored method; lhd marks folders and links.
    constexpr std::array<std::string_view, 6> decoded = {"-lh0-", "-lh5-", "-lh6-",
                                                         "-lh7-", "-lhd-", "-lz4-"};
    for (std::string_view known : decoded) {
        if (method == known) {
            return true;
        }
    }
    return false;
}

struct ReaderDeleter {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};

// libarchive takes every entry that is neither a link nor a folder for a
// regular file (devices and pipes too), and a link stored without its Unix
// type for a folder named "name|target"; liblhasa reads the stored type.
// Only the headers are read; data is skipped.
bool OnlyFilesAndFolders(const std::string& archivePath) {
    ArchiveBytes file(archivePath);
    if (!file.IsOpen()) {
        return true;
    }
    LzhHeaderStream stream(file);
    std::unique_ptr<LHAReader, ReaderDeleter> reader(
        stream.Get() != nullptr ? lha_reader_new(stream.Get()) : nullptr);
    if (!reader) {
        return true;
    }
    lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);
    while (LHAFileHeader* header = lha_reader_next_file(reader.get())) {
        const EntryKind kind = LzhKindOf(*header);
        if (kind != EntryKind::File && kind != EntryKind::Directory) {
            return false;
        }
    }
    return true;
}

LzhDecoderKind ChooseWithLibarchive(const std::string& archivePath) {
    LzhArchiveReader reader(archivePath);
    if (!reader.IsOpen()) {
        return LzhDecoderKind::Lhasa;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.Get(), &entry);
        if (result == ARCHIVE_EOF) {
            return LzhDecoderKind::Libarchive;
        }
        // A name it cannot convert, a link without a target, a damaged or
        // cut header: liblhasa reads what it can and reports the rest.
        if (result != ARCHIVE_OK) {
            return LzhDecoderKind::Lhasa;
        }
        const char* formatName = archive_format_name(reader.Get());
        if (formatName == nullptr || !LibarchiveDecodes(formatName)) {
            return LzhDecoderKind::Lhasa;
        }
    }
}

} // namespace

LzhDecoderKind ChooseLzhDecoder(const std::string& archivePath) {
    if (ChooseWithLibarchive(archivePath) == LzhDecoderKind::Lhasa) {
        return LzhDecoderKind::Lhasa;
    }
    return OnlyFilesAndFolders(archivePath) ? LzhDecoderKind::Libarchive : LzhDecoderKind::Lhasa;
}
