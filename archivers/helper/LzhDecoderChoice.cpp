#include "LzhDecoderChoice.h"

#include "LzhArchiveReader.h"

#include <array>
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

} // namespace

LzhDecoderKind ChooseLzhDecoder(const std::string& archivePath) {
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
