/*
 * Walks an LZH archive header by header with liblhasa and hands each entry to the sink as begin,
 * data, end. Headers come through LzhHeaderStream, whose position after a header is where the
 * entry's data starts; CopyData then decodes from that offset with its own reads and leaves the
 * header stream where it was. LzhEntryInfo turns a liblhasa header into what the sink needs. The
 * first failure stops the whole archive, and after the last entry the bytes that follow decide
 * whether the list really ended there.
 */
#include "LzhLhasaDecode.h"

#include "ArchiveBytes.h"
#include "EntryName.h"
#include "LzhHeaderNames.h"
#include "LzhLhasaStreams.h"
#include "StoredUnixMode.h"

#include <lhasa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kOutputBufferSize = 256 * 1024;
// Seconds from 1601-01-01 (Windows FILETIME) to 1970-01-01.
constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL;

struct ReaderDeleter {
    void operator()(LHAReader* reader) const { lha_reader_free(reader); }
};
struct DecoderDeleter {
    void operator()(LHADecoder* decoder) const { lha_decoder_free(decoder); }
};
using ReaderPtr = std::unique_ptr<LHAReader, ReaderDeleter>;
using DecoderPtr = std::unique_ptr<LHADecoder, DecoderDeleter>;

std::string MethodOf(const LHAFileHeader& header) {
    // The method field is read as at most five characters, such as "-lh5-", so it needs no
    // terminator.
    return std::string(header.compress_method, strnlen(header.compress_method, 5));
}

bool HasUnixMode(const LHAFileHeader& header) {
    return LHA_FILE_HAVE_EXTRA(&header, LHA_FILE_UNIX_PERMS);
}

} // namespace

EntryKind LzhKindOf(const LHAFileHeader& header) {
    // A link stored with a data method and no target is still a link.
    if (HasUnixMode(header) && stored_mode::TypeOf(header.unix_perms) == stored_mode::kLink) {
        return EntryKind::Symlink;
    }
    // Under the directory method a stored target is what makes the entry a link, since the mode
    // may be absent.
    if (MethodOf(header) == LHA_COMPRESS_TYPE_DIR) {
        return header.symlink_target != nullptr ? EntryKind::Symlink : EntryKind::Directory;
    }
    if (!HasUnixMode(header)) {
        return EntryKind::File;
    }
    switch (stored_mode::TypeOf(header.unix_perms)) {
    // Without the directory method the entry can hold data, so a missing type or a folder type
    // still gives a file to decode.
    case 0:
    case stored_mode::kRegular:
    case stored_mode::kFolder: // a folder is told by its method alone
        return EntryKind::File;
    case stored_mode::kCharacter:
    case stored_mode::kBlock:
        return EntryKind::Device;
    case stored_mode::kFifo:
        return EntryKind::Pipe;
    case stored_mode::kSocket:
        return EntryKind::Socket;
    default:
        return EntryKind::Other;
    }
}

namespace {

std::time_t MtimeOf(const LHAFileHeader& header) {
    // FILETIME counts 100 ns ticks, so 116444736010000000 becomes 11644473601 seconds and then
    // Unix time 1. Times up to 1970 fall through to the header's own timestamp, as the unsigned
    // subtraction would give 0 or wrap.
    if (LHA_FILE_HAVE_EXTRA(&header, LHA_FILE_WINDOWS_TIMESTAMPS) &&
        header.win_modification_time / 10000000 > kFileTimeEpochOffset) {
        return static_cast<std::time_t>(header.win_modification_time / 10000000 -
                                        kFileTimeEpochOffset);
    }
    return static_cast<std::time_t>(header.timestamp);
}

} // namespace

EntryInfo LzhEntryInfo(const LHAFileHeader& header, bool* nameCopiesDiffer) {
    EntryInfo info;
    info.kind = LzhKindOf(header);
    if (auto stored =
            LzhNameFromHeader(header.raw_data, header.raw_data_len, header.header_level)) {
        info.rawName = std::move(stored->name);
        info.encoding = stored->encoding;
        // Written only when the header could be walked; otherwise the caller's own initial value
        // stands.
        if (nameCopiesDiffer != nullptr) {
            *nameCopiesDiffer = stored->copiesDiffer;
        }
    } else {
        // Falls back to the name as liblhasa parsed it; either half may be null, which std::string
        // must not be given.
        info.rawName = std::string(header.path != nullptr ? header.path : "") +
                       (header.filename != nullptr ? header.filename : "");
        info.encoding = NameEncoding::Cp932;
    }
    if (info.kind == EntryKind::Symlink) {
        // Links are stored as "name|target".
        const std::size_t bar = info.rawName.find('|');
        std::string target;
        if (bar != std::string::npos) {
            target = info.rawName.substr(bar + 1);
            info.rawName.erase(bar);
        } else if (header.symlink_target != nullptr) {
            target = header.symlink_target;
        }
        info.linkTarget = NameToUtf8(target, info.encoding);
        // Level 0 comes from DOS, whose separator is '\' (told apart after
        // conversion, as in names).
        if (header.header_level == 0) {
            std::replace(info.linkTarget.begin(), info.linkTarget.end(), '\\', '/');
        }
    }
    // Keeps the permission, setuid, setgid and sticky bits and drops the type, which kind already
    // carries: 0100644 becomes 0644.
    info.mode = HasUnixMode(header) ? (header.unix_perms & 07777) : 0;
    info.mtime = MtimeOf(header);
    // -1 marks entries without content, to tell them from an empty file, whose size is 0.
    info.size = info.kind == EntryKind::File ? static_cast<std::int64_t>(header.length) : -1;
    return info;
}

namespace {

// Decodes one file's data from its offset into the sink and checks its
// length and CRC; the sink removes the file when this fails.
bool CopyData(const ArchiveBytes& file, const LHAFileHeader& header, LHADecoderType* type,
              std::uint64_t offset, std::vector<std::uint8_t>& buffer, DecodeSink& sink) {
    LzhDataSource source(file, offset, header.compressed_length);
    // Declared after source, so the decoder is freed before the source its callback points to.
    DecoderPtr decoder(lha_decoder_new(type, &LzhDataSource::Read, &source, header.length));
    if (!decoder) {
        sink.Fail("cannot start the " + MethodOf(header) + " decoder.");
        return false;
    }
    for (;;) {
        // A count of 0 means the end or a decoding failure alike; the checks after the loop tell
        // them apart.
        const size_t count = lha_decoder_read(decoder.get(), buffer.data(), buffer.size());
        if (count == 0) {
            break;
        }
        if (!sink.WriteData(buffer.data(), count)) {
            return false;
        }
    }
    // Checked before the CRC, so that missing data is reported as such and not as a CRC error.
    if (source.CutShort() || lha_decoder_get_length(decoder.get()) != header.length) {
        sink.Fail("the compressed data is damaged or cut short.");
        return false;
    }
    if (lha_decoder_get_crc(decoder.get()) != header.crc) {
        sink.Fail("CRC error.");
        return false;
    }
    return true;
}

} // namespace

bool LzhEndsCleanly(const ArchiveBytes& file, std::uint64_t nextHeader) {
    // In a file of 1000 bytes, nextHeader 1000 is a proper end and 1001 is not; 999 is one only if
    // the last byte is 0.
    if (nextHeader >= file.Size()) {
        return nextHeader == file.Size();
    }
    std::uint8_t marker = 0xFF;
    return file.ReadAt(nextHeader, &marker, 1) == 1 && marker == 0;
}

bool DecodeLzhWithLhasa(const std::string& archivePath, MacBinarySink& sink) {
    ArchiveBytes file(archivePath);
    if (!file.IsOpen()) {
        sink.Fail("cannot open the archive.");
        return false;
    }
    // Headers and every file's data are read from it: a small archive is read once.
    file.ReadWholeIfSmall();
    // file, stream and reader are declared in the order they depend on each other, so they are
    // destroyed in reverse and none outlives what it reads from.
    LzhHeaderStream stream(file);
    ReaderPtr reader(stream.Get() != nullptr ? lha_reader_new(stream.Get()) : nullptr);
    if (!reader) {
        sink.Fail("cannot start the LZH reader.");
        return false;
    }
    // Folders come once, where they are stored, not again after their content.
    lha_reader_set_dir_policy(reader.get(), LHA_READER_DIR_PLAIN);

    std::vector<std::uint8_t> buffer(kOutputBufferSize);
    std::uint64_t nextHeader = 0;
    unsigned long entries = 0;
    while (LHAFileHeader* header = lha_reader_next_file(reader.get())) {
        // A fake entry is one liblhasa repeats without reading a new header, so it must not count
        // or move nextHeader.
        if (lha_reader_current_is_fake(reader.get())) {
            continue;
        }
        ++entries;
        // Must be taken before the next lha_reader_next_file call, which moves the stream past
        // this entry's data.
        const std::uint64_t dataOffset = stream.Position();
        // Compared by subtraction so that a huge stored length cannot overflow a sum: at offset 60
        // of 100 bytes, a length of 50 exceeds the 40 left.
        if (header->compressed_length > file.Size() - dataOffset) {
            sink.Fail("the archive is cut short.");
            return false;
        }
        nextHeader = dataOffset + header->compressed_length;

        const EntryInfo info = LzhEntryInfo(*header);
        // Stays null for folders, links and devices, which are begun and ended without data.
        LHADecoderType* type = nullptr;
        if (info.kind == EntryKind::File) {
            // Looked up before BeginEntry, so an unsupported method fails before the sink has
            // started the file.
            type = lha_decoder_for_name(header->compress_method);
            if (type == nullptr) {
                sink.Fail("unsupported compression method " + MethodOf(*header) + ".");
                return false;
            }
        }
        if (auto mac = MacLhaEntryFromHeader(header->raw_data, header->raw_data_len, header->length,
                                             info.mtime);
            mac && info.kind == EntryKind::File) {
            // Has to precede BeginEntry and the data it applies to; other kinds have no data to
            // strip a header from.
            sink.ExpectMacBinary(std::move(*mac));
        }
        if (!sink.BeginEntry(info)) {
            // BeginEntry also returns false for an entry that is merely passed over; only Failed()
            // ends the run.
            if (sink.Failed()) {
                return false;
            }
            continue; // the next header read skips the data
        }
        if (type != nullptr && !CopyData(file, *header, type, dataOffset, buffer, sink)) {
            return false;
        }
        if (!sink.EndEntry()) {
            return false;
        }
    }
    if (entries == 0) {
        sink.Fail("not an LZH archive.");
        return false;
    }
    // nextHeader is now the end of the last entry's data, where liblhasa stopped finding headers.
    if (!LzhEndsCleanly(file, nextHeader)) {
        sink.Fail("the archive is damaged after entry " + std::to_string(entries) +
                  ": the next header cannot be read.");
        return false;
    }
    return true;
}
