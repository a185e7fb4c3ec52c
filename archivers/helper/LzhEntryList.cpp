#include "LzhEntryList.h"

#include "LzhLhasaDecode.h"
#include "LzhLhasaStreams.h"

#include <lhasa.h>

#include <cstring>
#include <memory>

namespace {

struct ReaderDeleter {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};

} // namespace

bool ListLzhEntries(const ArchiveBytes& file, std::uint64_t limit,
                    std::vector<LzhListedEntry>& entries) {
    entries.clear();
    LzhHeaderStream stream(file);
    std::unique_ptr<LHAReader, ReaderDeleter> reader(
        stream.Get() != nullptr ? lha_reader_new(stream.Get()) : nullptr);
    if (!reader) {
        return false;
    }
    lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);
    std::uint64_t nextHeader = 0;
    while (LHAFileHeader* header = lha_reader_next_file(reader.get())) {
        if (lha_reader_current_is_fake(reader.get())) {
            continue;
        }
        const std::uint64_t dataOffset = stream.Position();
        if (entries.size() >= limit || header->compressed_length > file.Size() - dataOffset) {
            entries.clear();
            return false;
        }
        nextHeader = dataOffset + header->compressed_length;
        LzhListedEntry entry;
        entry.info = LzhEntryInfo(*header);
        if (entry.info.kind == EntryKind::File) {
            entry.data.method =
                std::string(header->compress_method, strnlen(header->compress_method, 5));
            if (!LzhEntryDecoder::Decodes(entry.data.method)) {
                entries.clear();
                return false;
            }
            entry.data.offset = dataOffset;
            entry.data.compressedLength = header->compressed_length;
            entry.data.length = header->length;
            entry.data.crc = header->crc;
            entry.mac = MacLhaEntryFromHeader(header->raw_data, header->raw_data_len,
                                              header->length, entry.info.mtime);
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty() || !LzhEndsCleanly(file, nextHeader)) {
        entries.clear();
        return false;
    }
    return true;
}
