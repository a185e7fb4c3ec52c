#include "LzhLibarchiveDecode.h"

#include "ArchiveBytes.h"
#include "ArchiveEntryKind.h"
#include "EntryName.h"
#include "LzhArchiveReader.h"

#include <archive_entry.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hands the current entry's data to the sink. libarchive checks the CRC
// after the last block and reports a mismatch then, so a file that fails
// has been written in full and is removed by the sink's Fail. It does not
// compare the length written with the header's (a stored entry ends with its
// data): that is done here, as lhasa does.
bool CopyData(LzhArchiveReader& reader, std::int64_t declared, DecodeSink& sink) {
    std::uint64_t written = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader.Get(), &block, &size, &offset);
        if (result == ARCHIVE_EOF) {
            if (declared >= 0 && written != static_cast<std::uint64_t>(declared)) {
                sink.Fail("the data is " + std::to_string(written) +
                          " bytes long where the header declares " + std::to_string(declared) +
                          ".");
                return false;
            }
            return true;
        }
        if (result != ARCHIVE_OK) {
            sink.Fail(reader.ErrorText() + ".");
            return false;
        }
        if (size > 0 && !sink.WriteData(block, size)) {
            return false;
        }
        written += size;
    }
}

// Farthest a header is looked for before its data: a self-extractor's program.
constexpr std::size_t kMostHeaderSearch = 1 << 20;

std::size_t LittleEndian(const std::uint8_t* bytes, std::size_t width) {
    std::size_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | bytes[i - 1];
    }
    return value;
}

// The length of the LZH header at raw (its extended headers included), 0
// when it cannot be walked within size bytes.
std::size_t HeaderLength(const std::uint8_t* raw, std::size_t size) {
    if (size < 24) {
        return 0;
    }
    switch (raw[20]) {
    case 0:
        return std::size_t{raw[0]} + 2;
    case 1: {
        std::size_t at = std::size_t{raw[0]};
        while (at + 2 <= size) {
            const std::size_t next = LittleEndian(raw + at, 2);
            if (next == 0) {
                return at + 2;
            }
            at += next;
        }
        return 0;
    }
    case 2:
        return LittleEndian(raw, 2);
    case 3:
        return size >= 28 ? LittleEndian(raw + 24, 4) : 0;
    default:
        return 0;
    }
}

// libarchive does not hand over the system id of a header. Its raw bytes
// end where the entry's data begins and start at or after the position
// libarchive gives (the start of a self-extractor's program for the first
// one): the header there whose method and length fit is the one.
void ExpectMacBinary(const ArchiveBytes& file, LzhArchiveReader& reader, const EntryInfo& info,
                     MacBinarySink& sink) {
    const char* format = archive_format_name(reader.Get());
    const la_int64_t from = archive_read_header_position(reader.Get());
    const la_int64_t dataStart = archive_filter_bytes(reader.Get(), 0);
    if (info.kind != EntryKind::File || info.size < 0 || format == nullptr ||
        std::strlen(format) != 9 || from < 0 || dataStart <= from ||
        static_cast<std::uint64_t>(dataStart - from) > kMostHeaderSearch) {
        return;
    }
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(dataStart - from));
    if (file.ReadAt(static_cast<std::uint64_t>(from), raw.data(), raw.size()) !=
        static_cast<std::int64_t>(raw.size())) {
        return;
    }
    for (std::size_t at = 0; at + 24 <= raw.size(); ++at) {
        const std::uint8_t* header = raw.data() + at;
        const std::size_t size = raw.size() - at;
        if (std::memcmp(header + 2, format + 4, 5) != 0 || HeaderLength(header, size) != size) {
            continue;
        }
        if (auto mac = MacLhaEntryFromHeader(header, size, static_cast<std::uint64_t>(info.size),
                                             info.mtime)) {
            sink.ExpectMacBinary(std::move(*mac));
        }
        return;
    }
}

} // namespace

bool DecodeLzhWithLibarchive(const std::string& archivePath, MacBinarySink& sink) {
    ArchiveBytes file(archivePath);
    LzhArchiveReader reader(archivePath);
    if (!reader.IsOpen()) {
        sink.Fail(reader.ErrorText() + ".");
        return false;
    }
    // Every file's header is read again for its system id: a small archive is read once.
    file.ReadWholeIfSmall();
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
        ExpectMacBinary(file, reader, info, sink);
        if (!sink.BeginEntry(info)) {
            if (sink.Failed()) {
                return false;
            }
            continue; // the next header read skips the data
        }
        if (!CopyData(reader, info.size, sink) || !sink.EndEntry()) {
            return false;
        }
    }
}
