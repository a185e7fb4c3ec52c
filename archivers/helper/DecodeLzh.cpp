/*
 * Unpacks an LZH archive into the sink by one of two routes. The entries are listed first; when
 * the listing succeeds, a plan splits them into those written in order and files decoded
 * independently, and each writer runs its own decoder over the shared list. When the listing
 * leaves the archive to other readers, libarchive or liblhasa decodes it from its path instead.
 * Both routes pass entries through a MacBinarySink on their way to the sink.
 */
#include "DecodeSink.h"
#include "LzhDecoderChoice.h"
#include "LzhEntryList.h"
#include "LzhEntryOrder.h"
#include "LzhLhasaDecode.h"
#include "LzhLibarchiveDecode.h"
#include "MacBinary.h"
#include "ParallelEntries.h"
#include "ZipParallel.h"

#include "../UnpackProtocol.h"

namespace {

// One thread's decoder over the listed entries.
class LzhWriter final : public EntryWriter {
public:
    // The entry list is kept by reference, so it must outlive every writer.
    LzhWriter(const ArchiveBytes& file, const std::vector<LzhListedEntry>& entries)
        : decoder_(file), entries_(entries) {}

    EntryStep Write(std::size_t index, DecodeSink& sink) override {
        const LzhListedEntry& entry = entries_[index];
        MacBinarySink mac(sink);
        if (entry.mac && entry.Kind() == EntryKind::File) {
            const std::string& name = entry.rawName;
            // This has to come before BeginEntry. The name is cut after its last slash, so
            // "dir/pic" gives "pic"; without a slash, rfind returns npos, adding one wraps to 0
            // and the whole name is kept.
            mac.ExpectMacBinary(
                MacLhaEntry{name.substr(name.rfind('/') + 1), entry.data.length, entry.mtime});
        }
        if (!mac.BeginEntry(entry.Info())) {
            // A false return has two meanings: the entry takes no data, which completes it, or the
            // sink has failed, which must stop the run.
            return sink.Failed() ? EntryStep::SinkFailed : EntryStep::Done;
        }
        if (entry.Kind() == EntryKind::File) {
            std::string reason;
            auto write = [&](const void* data, std::size_t size) {
                return mac.WriteData(data, size);
            };
            switch (decoder_.Decode(entry.data, write, reason)) {
            case LzhEntryDecoder::Outcome::Whole:
                break;
            case LzhEntryDecoder::Outcome::Damaged:
                mac.Fail(reason);
                return EntryStep::EntryFailed;
            // Decoding stopped short without damage to report, so no message is added here, unlike
            // the damaged case.
            case LzhEntryDecoder::Outcome::Stopped:
                return EntryStep::SinkFailed;
            }
        }
        return mac.EndEntry() ? EntryStep::Done : EntryStep::SinkFailed;
    }

private:
    LzhEntryDecoder decoder_;
    const std::vector<LzhListedEntry>& entries_;
};

// Folders and links first, in order; then every file on its own, on threads.
bool DecodeListed(const ArchiveBytes& file, const std::vector<LzhListedEntry>& entries,
                  DecodeSink& sink) {
    const EntryOrder order = OrderOfLzhEntries(entries, sink.Policy());
    ParallelEntryPlan plan;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Superseded entries go into neither list, so they are never begun.
        if (order.superseded[i]) {
            continue;
        }
        // If the order matters for the archive as a whole, files join the ordered list too and no
        // parallel units are left.
        if (order.inOrder || entries[i].Kind() != EntryKind::File) {
            plan.inOrder.push_back(i);
        } else {
            plan.units.push_back({i});
            EntryInfo declared;
            // Only the size is filled in, and only for files that go to the threads.
            declared.size = static_cast<std::int64_t>(entries[i].data.length);
            plan.Declare(declared);
        }
    }
    // Each call builds a writer with a decoder of its own. The captured references stay valid
    // because file and entries belong to the caller, which waits for the result.
    auto makeWriter = [&] { return std::make_unique<LzhWriter>(file, entries); };
    return WriteEntriesInParallel(plan, makeWriter, sink, ZipDecodeThreads());
}

} // namespace

// Archives whose every method is decoded here go entry by entry on threads;
// libarchive and liblhasa read the rest, liblhasa every method there is.
bool DecodeLzh(const std::string& archivePath, DecodeSink& sink) {
    namespace up = unpack_protocol;
    {
        ArchiveBytes file(archivePath);
        std::vector<LzhListedEntry> entries;
        const std::uint64_t limit =
            up::NumberFromEnvironment(up::kEntryLimitVariable, up::kDefaultEntryLimit);
        std::string reason;
        // An archive that cannot be opened here counts as Elsewhere, so the readers below still
        // get their try at it.
        switch (file.IsOpen() ? ListLzhEntries(file, limit, entries, reason)
                              : LzhListing::Elsewhere) {
        case LzhListing::Listed:
            // Every entry's data is read from here: a small archive is read once.
            file.ReadWholeIfSmall();
            return DecodeListed(file, entries, sink);
        // A refusal is final: the reason goes to the sink and no other reader is tried.
        case LzhListing::Refused:
            sink.Fail(reason);
            return false;
        case LzhListing::Elsewhere:
            break;
        }
    }
    // The block above has ended, so the archive bytes and the list are released before another
    // reader starts. One wrapper serves the whole archive here, where the listed route makes one
    // per entry.
    MacBinarySink mac(sink);
    switch (ChooseLzhDecoder(archivePath)) {
    case LzhDecoderKind::Libarchive:
        return DecodeLzhWithLibarchive(archivePath, mac);
    case LzhDecoderKind::Lhasa:
        return DecodeLzhWithLhasa(archivePath, mac);
    }
    return false;
}
