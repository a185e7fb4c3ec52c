#include "ArchiveEntryKind.h"
#include "ArchiveHandle.h"
#include "DecodeSink.h"
#include "EmptyZip.h"
#include "EntryName.h"
#include "ZipAgreement.h"
#include "ZipCentralDirectory.h"
#include "ZipEntryPlan.h"
#include "ZipParallel.h"
#include "ZipPipes.h"

#include "../UnpackProtocol.h"

#include <algorithm>
#include <archive_entry.h>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kReadBlock = 1 << 20;
// What each entry takes of the helper's address space while it is listed,
// planned and written (about 1 KiB with a short name), with room to spare.
constexpr std::uint64_t kRoomPerEntry = 2 << 10;
// Listing only reads local headers: a small block keeps it from reading the data too.
constexpr std::size_t kListBlock = 64 << 10;

// Names are asked of libarchive as UTF-8, whatever the locale (the narrow
// name depends on it, and a C runtime without a UTF-8 locale gives none for
// non-ASCII names). A name flagged as UTF-8 comes as it is (composed); an
// unflagged one as its stored bytes when they are valid UTF-8. Any other
// (CP932 from Japanese Windows, a name flagged as UTF-8 that is not)
// libarchive does not give: it is left empty, for the caller to take from
// the directory, where guessing tells UTF-8 and CP932 apart.
const char* NameOf(archive_entry* entry) {
    return archive_entry_pathname_utf8(entry);
}

EntryInfo InfoOf(archive_entry* entry) {
    EntryInfo info;
    const char* name = NameOf(entry);
    info.rawName = name != nullptr ? name : "";
    info.encoding = NameEncoding::Guess;
    info.kind = KindOf(entry);
    info.mode = archive_entry_perm(entry);
    info.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    info.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    // A zip stores a link's target as its data; libarchive hands it over here.
    // A target that is no UTF-8 comes only as its bytes, guessed as a name is.
    const char* target = archive_entry_symlink_utf8(entry);
    if (target == nullptr) {
        target = archive_entry_symlink(entry);
    }
    if (target != nullptr) {
        info.linkTarget = NameToUtf8(target, NameEncoding::Guess);
    }
    return info;
}

bool CopyData(archive* a, DecodeSink& sink) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int rc = archive_read_data_block(a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            return true;
        }
        if (rc != ARCHIVE_OK) {
            sink.Fail(ArchiveMessage(a));
            return false;
        }
        if (!sink.WriteData(block, size)) {
            return false;
        }
    }
}

// Opens the archive with libarchive's seekable reader; false when it cannot
// (done then says whether it is an empty archive, which libarchive cannot read).
bool OpenZip(archive* a, const std::string& archivePath, std::size_t block, bool& done) {
    archive_read_support_format_zip_seekable(a);
#ifdef _WIN32
    // The C runtime has no UTF-8 locale: libarchive would give each byte of
    // a name without the UTF-8 flag as a character of its own. Told such
    // names are UTF-8, it gives none it cannot convert, which are then read
    // from the directory as on Linux. (Not on Linux: there it would give an
    // unflagged decomposed name composed, unlike its stored bytes.)
    archive_read_set_options(a, "zip:hdrcharset=UTF-8");
#endif
    if (archive_read_open_filename(a, archivePath.c_str(), block) == ARCHIVE_OK) {
        return true;
    }
    done = IsEmptyZip(archivePath);
    return false;
}

bool CannotOpen(archive* a, DecodeSink& sink) {
    sink.Fail(std::string("the archive cannot be read as a zip archive: ") + ArchiveMessage(a) +
              ".");
    return false;
}

bool Unreadable(archive* a, DecodeSink& sink) {
    sink.Fail(std::string("the archive cannot be read: ") + ArchiveMessage(a) + ".");
    return false;
}

// libarchive warns of a name it cannot convert, which the sink repairs, and
// of headers that disagree on sizes or CRC, where readers write different data.
bool HeaderRead(int rc, archive* a) {
    if (rc == ARCHIVE_WARN) {
        const char* message = archive_error_string(a);
        return message != nullptr && std::strstr(message, "cannot be converted") != nullptr;
    }
    return rc == ARCHIVE_OK;
}

// The directory's entries in the order libarchive lists them (by local
// header): the stored names of those it cannot give.
std::vector<ZipDataEntry> StoredNames(const ArchiveBytes& archive) {
    std::vector<ZipDataEntry> entries;
    ZipLayout layout;
    if (!ReadZipCentralDirectory(archive, entries, layout)) {
        return {};
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ZipDataEntry& a, const ZipDataEntry& b) {
                         return a.localHeaderOffset < b.localHeaderOffset;
                     });
    return entries;
}

// Everything libarchive decodes itself, entry after entry; every entry the
// end record declares must come.
bool DecodeOneByOne(archive* a, DecodeSink& sink, std::optional<std::uint64_t> declared,
                    const ArchiveBytes& bytes) {
    std::vector<ZipDataEntry> stored;
    bool storedRead = false;
    for (int index = 1;; ++index) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) {
            const auto read = static_cast<std::uint64_t>(index - 1);
            if (declared && read != *declared) {
                sink.Fail("the archive's directory declares " + std::to_string(*declared) +
                          " entries, but " + std::to_string(read) + " could be read.");
                return false;
            }
            return true;
        }
        if (!HeaderRead(rc, a)) {
            return Unreadable(a, sink);
        }
        EntryInfo info = InfoOf(entry);
        if (NameOf(entry) == nullptr) {
            if (!std::exchange(storedRead, true)) {
                stored = StoredNames(bytes);
            }
            const auto at = static_cast<std::size_t>(index - 1);
            if (!declared || stored.size() != *declared || at >= stored.size()) {
                sink.Fail("the name of entry " + std::to_string(index) + " cannot be read.");
                return false;
            }
            info.rawName = stored[at].name;
        }
        if (!sink.BeginEntry(info)) {
            if (sink.Failed()) {
                return false;
            }
            continue;
        }
        if (!CopyData(a, sink) || !sink.EndEntry()) {
            return false;
        }
    }
}

enum class Listing { Listed, TooMany, Failed };

// Every entry's header through libarchive, data left unread. More than limit
// entries are not listed: the one-by-one path then stops at the limit.
Listing ListEntries(archive* a, DecodeSink& sink, std::uint64_t limit,
                    std::vector<ZipListedEntry>& listed) {
    for (int index = 1;; ++index) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(a, &entry);
        if (rc == ARCHIVE_EOF) {
            return Listing::Listed;
        }
        if (!HeaderRead(rc, a)) {
            Unreadable(a, sink);
            return Listing::Failed;
        }
        if (listed.size() >= limit) {
            return Listing::TooMany;
        }
        ZipListedEntry item;
        item.info = InfoOf(entry);
        item.named = NameOf(entry) != nullptr;
        item.encrypted = archive_entry_is_encrypted(entry) != 0;
        listed.push_back(std::move(item));
    }
}

} // namespace

// Stored and deflated entries are decoded here, on several threads; libarchive
// lists the entries (names, kinds, modes, times, link targets) and decodes any
// archive that holds something else or whose directory does not read cleanly.
bool DecodeZip(const std::string& archivePath, DecodeSink& sink) {
    namespace up = unpack_protocol;
    ArchiveBytes archive(archivePath);
    // Where readers could take different directories or different names, no
    // choice of ours is safe: such an archive fails on every path.
    const ZipEndRecords ends = FindZipEndRecords(archive);
    if (ends.plausible > 1) {
        sink.Fail("the archive has more than one end record; readers differ on which holds.");
        return false;
    }
    std::vector<ZipDataEntry> data;
    ZipLayout layout;
    const bool read = ReadZipCentralDirectory(archive, data, layout);
    // Bytes before or after the archive leave it to libarchive, as before.
    const bool fast = read && layout.prefix == 0 && layout.end == archive.Size();
    if (fast) {
        // From here every entry's header and data is read: a small archive
        // is read once rather than several times per entry, a larger one
        // where it lies in the page cache.
        archive.ReadWholeIfSmall();
        // The mapping leaves room for the entries' bookkeeping besides every
        // thread's stacks and arenas: an archive of many entries is mapped
        // only when small enough, or read from the file.
        const std::uint64_t room = data.size() * kRoomPerEntry;
        if (room < ArchiveBytes::kMapLimit) {
            archive.MapIfFits(ArchiveBytes::kMapLimit - room);
        }
    }
    std::string reason;
    if (read && !ZipReadersAgree(archive, data, layout, reason)) {
        sink.Fail("the archive cannot be read safely: " + reason + ".");
        return false;
    }
    bool done = false;
    ArchiveReader reader(archive_read_new());
    if (!OpenZip(reader.get(), archivePath, fast ? kListBlock : kReadBlock, done)) {
        return done || CannotOpen(reader.get(), sink);
    }
    if (const auto pipe = FirstZipPipe(archivePath)) {
        EntryInfo info;
        info.rawName = *pipe;
        info.kind = EntryKind::Pipe;
        sink.BeginEntry(info); // fails the run, naming the entry
        return false;
    }
    if (fast) {
        std::vector<ZipListedEntry> listed;
        const std::uint64_t limit =
            up::NumberFromEnvironment(up::kEntryLimitVariable, up::kDefaultEntryLimit);
        switch (ListEntries(reader.get(), sink, limit, listed)) {
        case Listing::Failed:
            return false;
        case Listing::Listed: {
            ZipPlan plan;
            if (MakeZipPlan(std::move(listed), std::move(data), plan, sink.Policy())) {
                return DecodeZipPlan(archive, plan, sink, ZipDecodeThreads());
            }
            break;
        }
        case Listing::TooMany:
            break;
        }
        // libarchive decodes it after all, from the first entry.
        reader.reset(archive_read_new());
        if (!OpenZip(reader.get(), archivePath, kReadBlock, done)) {
            return CannotOpen(reader.get(), sink);
        }
    }
    return DecodeOneByOne(reader.get(), sink, ends.declaredEntries, archive);
}
