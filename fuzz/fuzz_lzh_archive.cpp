// A whole LZH archive through what the helper runs before and while it
// decodes: the header walk and entry list, the names read from the raw
// headers (CP932, UTF-16, MacLHA), their cleaning into paths, and each
// listed file's data through the decoder.
#include "FuzzFile.h"

#include "ArchiveBytes.h"
#include "EntryName.h"
#include "LzhEntryList.h"

#include <cstdlib>

namespace {

// A cleaned path never leaves the destination and has no empty part.
void CheckPath(const EntryPath& path) {
    for (const std::string& component : path.components) {
        if (component.empty() || component == "." || component == ".." ||
            component.find('/') != std::string::npos || component.size() > 255 ||
            !IsValidUtf8(component)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFile file(data, size);
    ArchiveBytes bytes(file.Path());
    if (!bytes.IsOpen()) {
        std::abort();
    }
    std::vector<LzhListedEntry> entries;
    std::string reason;
    if (ListLzhEntries(bytes, 64, entries, reason) != LzhListing::Listed) {
        return 0;
    }
    bytes.ReadWholeIfSmall();
    LzhEntryDecoder decoder(bytes);
    for (const LzhListedEntry& entry : entries) {
        const EntryInfo info = entry.Info();
        CheckPath(MakeEntryPath(info.rawName, info.encoding));
        if (entry.Kind() != EntryKind::File) {
            continue;
        }
        if (entry.data.offset + entry.data.compressedLength > size) {
            std::abort(); // the list vouches that every entry's data lies in the file
        }
        // Long entries only as far as a fuzzer's input can make sense of.
        LzhDataEntry data = entry.data;
        data.length = std::min<std::uint64_t>(data.length, 1 << 20);
        std::string reason;
        decoder.Decode(
            data, [](const void*, std::size_t) { return true; }, reason);
    }
    return 0;
}
