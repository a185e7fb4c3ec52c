#include "LzhEntryList.h"

#include "EntryName.h"
#include "LzhLhasaDecode.h"
#include "LzhLhasaStreams.h"

#include <lhasa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace {

struct ReaderDeleter {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};

constexpr std::string_view kFolderMethod = "-lhd-";
// Bytes a copy of an archive may carry after its end byte: zeros, and the
// end-of-file mark that transfers in fixed blocks pad with.
constexpr std::uint8_t kEndOfFileMark = 0x1A;

std::string Named(const EntryInfo& info) {
    return NameToUtf8(info.rawName, info.encoding);
}

// True when the two ranges of the file hold the same bytes.
bool SameBytes(const ArchiveBytes& file, std::uint64_t a, std::uint64_t b, std::uint64_t length) {
    std::array<std::uint8_t, 4096> left{};
    std::array<std::uint8_t, 4096> right{};
    while (length > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, left.size()));
        if (!file.ReadFully(a, left.data(), n) || !file.ReadFully(b, right.data(), n) ||
            std::memcmp(left.data(), right.data(), n) != 0) {
            return false;
        }
        a += n;
        b += n;
        length -= n;
    }
    return true;
}

// Two copies of a file's name that every reader writes alike: the same
// method, lengths and CRC over the same stored bytes. lhasa and bsdtar keep
// the last copy, jlha the first; only the same copy twice settles it, and
// since the copies are equal, decoding the last one checks both.
bool SameData(const ArchiveBytes& file, const LzhDataEntry& a, const LzhDataEntry& b) {
    return a.method == b.method && a.length == b.length && a.crc == b.crc &&
           a.compressedLength == b.compressedLength &&
           SameBytes(file, a.offset, b.offset, a.compressedLength);
}

// A name stored by several file entries whose data differ.
bool NamesStoredTwiceAgree(const ArchiveBytes& file, const std::vector<LzhListedEntry>& entries,
                           std::string& reason) {
    // A hash and the index of each file; equal hashes are compared in full.
    std::vector<std::pair<std::size_t, std::uint32_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].info.kind == EntryKind::File) {
            keys.emplace_back(std::hash<std::string>{}(entries[i].info.rawName),
                              static_cast<std::uint32_t>(i));
        }
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].first != keys[k - 1].first) {
            continue;
        }
        // Every copy is compared with the first one of its hash and name.
        std::size_t first = k - 1;
        while (first > 0 && keys[first - 1].first == keys[k].first) {
            --first;
        }
        const LzhListedEntry& later = entries[keys[k].second];
        for (std::size_t j = first; j < k; ++j) {
            const LzhListedEntry& earlier = entries[keys[j].second];
            if (earlier.info.rawName != later.info.rawName) {
                continue;
            }
            if (!SameData(file, earlier.data, later.data)) {
                reason = Named(later.info) +
                         " is stored twice with different data, and readers keep different "
                         "copies.";
                return false;
            }
            break;
        }
    }
    return true;
}

// What follows the end byte: nothing, or padding. Anything else may be an
// archive of its own (a zip is found from the end of the file) or entries
// that another reader lists.
bool NothingAfterTheEnd(const ArchiveBytes& file, std::uint64_t endByte) {
    std::array<std::uint8_t, 4096> block{};
    for (std::uint64_t at = endByte + 1; at < file.Size();) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(file.Size() - at, block.size()));
        if (!file.ReadFully(at, block.data(), n)) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (block[i] != 0 && block[i] != kEndOfFileMark) {
                return false;
            }
        }
        at += n;
    }
    return true;
}

} // namespace

LzhListing ListLzhEntries(const ArchiveBytes& file, std::uint64_t limit,
                          std::vector<LzhListedEntry>& entries, std::string& reason) {
    entries.clear();
    LzhHeaderStream stream(file);
    std::unique_ptr<LHAReader, ReaderDeleter> reader(
        stream.Get() != nullptr ? lha_reader_new(stream.Get()) : nullptr);
    if (!reader) {
        return LzhListing::Elsewhere;
    }
    lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);
    std::uint64_t nextHeader = 0;
    bool decodable = true;
    while (LHAFileHeader* header = lha_reader_next_file(reader.get())) {
        if (lha_reader_current_is_fake(reader.get())) {
            continue;
        }
        const std::uint64_t dataOffset = stream.Position();
        if (entries.size() >= limit || header->compressed_length > file.Size() - dataOffset) {
            entries.clear();
            return LzhListing::Elsewhere;
        }
        nextHeader = dataOffset + header->compressed_length;
        LzhListedEntry entry;
        bool namesDiffer = false;
        entry.info = LzhEntryInfo(*header, &namesDiffer);
        if (namesDiffer) {
            reason = Named(entry.info) + ": the header stores the name twice, differently.";
            entries.clear();
            return LzhListing::Refused;
        }
        const std::string_view method(header->compress_method, strnlen(header->compress_method, 5));
        // A folder (or link) stored with data: bsdtar refuses the header,
        // lhasa makes the folder and drops the data.
        if (method == kFolderMethod && (header->length > 0 || header->compressed_length > 0)) {
            reason = Named(entry.info) + ": a folder entry holds data.";
            entries.clear();
            return LzhListing::Refused;
        }
        if (entry.info.kind == EntryKind::File) {
            std::copy_n(method.begin(), std::min(method.size(), entry.data.method.size()),
                        entry.data.method.begin());
            decodable = decodable && LzhEntryDecoder::Decodes(method);
            entry.data.offset = dataOffset;
            entry.data.compressedLength = header->compressed_length;
            entry.data.length = header->length;
            entry.data.crc = header->crc;
            entry.mac = MacLhaEntryFromHeader(header->raw_data, header->raw_data_len,
                                              header->length, entry.info.mtime)
                            .has_value();
        }
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        return LzhListing::Elsewhere;
    }
    // liblhasa ends its list at a header it cannot read as at the end byte;
    // another reader may read on from there.
    if (!LzhEndsCleanly(file, nextHeader)) {
        reason = "the archive is damaged after entry " + std::to_string(entries.size()) +
                 ": the next header cannot be read.";
        entries.clear();
        return LzhListing::Refused;
    }
    if (nextHeader < file.Size() && !NothingAfterTheEnd(file, nextHeader)) {
        reason = "data follows the archive's end: another reader may find entries there.";
        entries.clear();
        return LzhListing::Refused;
    }
    if (!NamesStoredTwiceAgree(file, entries, reason)) {
        entries.clear();
        return LzhListing::Refused;
    }
    if (!decodable) {
        entries.clear();
        return LzhListing::Elsewhere;
    }
    return LzhListing::Listed;
}
