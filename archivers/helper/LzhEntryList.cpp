#include "LzhEntryList.h"

#include "EntryName.h"
#include "LzhLhasaDecode.h"
#include "LzhLhasaStreams.h"

#include <lhasa.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace {

struct ReaderDeleter {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};

constexpr std::string_view kFolderMethod = "-lhd-";

std::string Named(const LzhListedEntry& entry) {
    return NameToUtf8(entry.rawName, static_cast<NameEncoding>(entry.encoding));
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
    // The files by a hash of their name, then by name and place: copies of
    // one name end up side by side, in the archive's order.
    std::vector<std::pair<std::size_t, std::uint32_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Kind() == EntryKind::File) {
            keys.emplace_back(std::hash<std::string>{}(entries[i].rawName),
                              static_cast<std::uint32_t>(i));
        }
    }
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        const int names = entries[a.second].rawName.compare(entries[b.second].rawName);
        return names != 0 ? names < 0 : a.second < b.second;
    });
    for (std::size_t k = 1; k < keys.size(); ++k) {
        const LzhListedEntry& earlier = entries[keys[k - 1].second];
        const LzhListedEntry& later = entries[keys[k].second];
        if (keys[k].first == keys[k - 1].first && earlier.rawName == later.rawName &&
            !SameData(file, earlier.data, later.data)) {
            reason = Named(later) +
                     " is stored twice with different data, and readers keep different copies.";
            return false;
        }
    }
    return true;
}

// Whether the bytes at text begin with what starts an archive another
// reader finds there: a zip record (unzip reads a zip from the end of the
// file), a cabinet, a 7z or RAR archive, or an LZH header's method.
bool ArchiveStartsAt(const std::uint8_t* text, std::size_t size) {
    constexpr std::array<std::string_view, 8> kSignatures = {
        std::string_view("PK\x03\x04", 4),         std::string_view("PK\x01\x02", 4),
        std::string_view("PK\x05\x06", 4),         std::string_view("PK\x06\x06", 4),
        std::string_view("PK\x07\x08", 4),         std::string_view("MSCF\0\0\0\0", 8),
        std::string_view("7z\xBC\xAF\x27\x1C", 6), std::string_view("Rar!\x1A\x07", 6)};
    const std::string_view here(reinterpret_cast<const char*>(text), size);
    for (std::string_view signature : kSignatures) {
        if (here.substr(0, signature.size()) == signature) {
            return true;
        }
    }
    // -lh0- to -lh7-, -lz4- and the like, -pm0- to -pm2-.
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    return size >= 5 && here[0] == '-' && here[4] == '-' && (here[1] == 'l' || here[1] == 'p') &&
           alnum(here[2]) && alnum(here[3]);
}

// Bytes after the end byte that hold an archive: its entries would go with
// this one. Other bytes (junk some archivers leave, padding) no reader takes
// for entries.
bool ArchiveAfterTheEnd(const ArchiveBytes& file, std::uint64_t endByte) {
    constexpr std::size_t kLongestSignature = 8;
    std::array<std::uint8_t, 64 * 1024> block{};
    for (std::uint64_t at = endByte + 1; at < file.Size();) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(file.Size() - at, block.size()));
        if (!file.ReadFully(at, block.data(), n)) {
            return true;
        }
        const bool last = at + n == file.Size();
        // Each block overlaps the next by a signature's length.
        const std::size_t starts = last ? n : n - kLongestSignature + 1;
        for (std::size_t i = 0; i < starts; ++i) {
            if (ArchiveStartsAt(block.data() + i, n - i)) {
                return true;
            }
        }
        at += starts;
    }
    return false;
}

} // namespace

EntryInfo LzhListedEntry::Info() const {
    EntryInfo info;
    info.rawName = rawName;
    info.encoding = static_cast<NameEncoding>(encoding);
    info.kind = Kind();
    info.mode = mode;
    info.mtime = static_cast<std::time_t>(mtime);
    info.size = info.kind == EntryKind::File ? static_cast<std::int64_t>(data.length) : -1;
    if (linkTarget) {
        info.linkTarget = *linkTarget;
    }
    return info;
}

void LzhListedEntry::Keep(EntryInfo info) {
    rawName = std::move(info.rawName);
    encoding = static_cast<std::uint8_t>(info.encoding);
    kind = static_cast<std::uint8_t>(info.kind);
    mode = static_cast<std::uint16_t>(info.mode);
    mtime = info.mtime;
    if (!info.linkTarget.empty()) {
        linkTarget = std::make_unique<std::string>(std::move(info.linkTarget));
    }
}

LzhListing ListLzhEntries(const ArchiveBytes& file, std::uint64_t limit,
                          std::vector<LzhListedEntry>& entries, std::string& reason) {
    entries.clear();
    // Room for as many entries as the file could hold (an entry takes 24
    // bytes at least), reserved once: growing by copies held the list twice.
    constexpr std::uint64_t kMostReserved = 1'000'000;
    entries.reserve(static_cast<std::size_t>(std::min({limit, file.Size() / 24, kMostReserved})));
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
        entry.Keep(LzhEntryInfo(*header, &namesDiffer));
        if (namesDiffer) {
            reason = Named(entry) + ": the header stores the name twice, differently.";
            entries.clear();
            return LzhListing::Refused;
        }
        const std::string_view method(header->compress_method, strnlen(header->compress_method, 5));
        // A folder (or link) stored with data: bsdtar refuses the header,
        // lhasa makes the folder and drops the data.
        if (method == kFolderMethod && (header->length > 0 || header->compressed_length > 0)) {
            reason = Named(entry) + ": a folder entry holds data.";
            entries.clear();
            return LzhListing::Refused;
        }
        if (entry.Kind() == EntryKind::File) {
            std::copy_n(method.begin(), std::min(method.size(), entry.data.method.size()),
                        entry.data.method.begin());
            decodable = decodable && LzhEntryDecoder::Decodes(method);
            entry.data.offset = dataOffset;
            entry.data.compressedLength = header->compressed_length;
            entry.data.length = header->length;
            entry.data.crc = header->crc;
            entry.mac = MacLhaEntryFromHeader(header->raw_data, header->raw_data_len,
                                              header->length, entry.mtime)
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
    if (nextHeader < file.Size() && ArchiveAfterTheEnd(file, nextHeader)) {
        reason = "another archive follows this one's end: other readers find its entries.";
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
