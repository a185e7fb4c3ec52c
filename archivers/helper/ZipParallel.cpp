#include "ZipParallel.h"

#include "../UnpackProtocol.h"
#include "EntryName.h"
#include "ParallelEntries.h"
#include "ZipEntryData.h"

#include <algorithm>
#include <memory>
#include <sched.h>
#include <vector>

namespace {

// Eight threads' stacks and allocator arenas stay well inside the helper's address space.
constexpr unsigned long long kMaxThreads = 8;

// One thread's reader over the archive.
class ZipWriter final : public EntryWriter {
public:
    ZipWriter(const ArchiveBytes& archive, const ZipPlan& plan)
        : archive_(archive.ForAnotherThread()), reader_(archive_), plan_(plan) {}

    EntryStep Write(std::size_t index, DecodeSink& sink) override {
        const ZipPlan::Entry& entry = plan_.entries[index];
        if (entry.superseded) {
            return Check(entry, sink);
        }
        if (!sink.BeginEntry(entry.info)) {
            return sink.Failed() ? EntryStep::SinkFailed : EntryStep::Done;
        }
        if (entry.data >= 0) {
            std::string reason;
            auto write = [&](const iovec* pieces, std::size_t count) {
                return sink.WritePieces(pieces, count);
            };
            switch (
                reader_.Decode(plan_.data[static_cast<std::size_t>(entry.data)], write, reason)) {
            case ZipEntryData::Outcome::Whole:
                break;
            case ZipEntryData::Outcome::Damaged:
                sink.Fail(reason);
                return EntryStep::EntryFailed;
            case ZipEntryData::Outcome::Stopped:
                return EntryStep::SinkFailed;
            }
        }
        return sink.EndEntry() ? EntryStep::Done : EntryStep::SinkFailed;
    }

private:
    // An earlier copy of a name stored twice is not written, but damaged it
    // fails the archive as it does when libarchive writes every copy.
    EntryStep Check(const ZipPlan::Entry& entry, DecodeSink& sink) {
        std::string reason;
        auto discard = [](const iovec*, std::size_t) { return true; };
        if (reader_.Decode(plan_.data[static_cast<std::size_t>(entry.data)], discard, reason) ==
            ZipEntryData::Outcome::Whole) {
            return EntryStep::Done;
        }
        sink.Fail(MakeEntryPath(entry.info.rawName, entry.info.encoding, sink.Policy()).Display() +
                  ": " + reason);
        return EntryStep::EntryFailed;
    }

    ArchiveBytes archive_;
    ZipEntryData reader_;
    const ZipPlan& plan_;
};

} // namespace

bool DecodeZipPlan(const ArchiveBytes& archive, const ZipPlan& plan, DecodeSink& sink,
                   unsigned threads) {
    // Folders, links and other entries first, in order (every entry when the
    // outcome depends on the order); then every file on its own.
    ParallelEntryPlan parallel;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (plan.entries[i].info.kind == EntryKind::File && !plan.inOrder) {
            parallel.units.push_back({i});
            parallel.Declare(plan.entries[i].info);
        } else {
            parallel.inOrder.push_back(i);
        }
    }
    auto makeWriter = [&] { return std::make_unique<ZipWriter>(archive, plan); };
    return WriteEntriesInParallel(parallel, makeWriter, sink, threads);
}

unsigned ZipDecodeThreads() {
    namespace up = unpack_protocol;
    unsigned long long wanted = up::NumberFromEnvironment(up::kThreadsVariable, 0);
    if (wanted != 0) {
        return static_cast<unsigned>(std::min(wanted, kMaxThreads));
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<unsigned>(std::clamp<unsigned long long>(cores, 1, kMaxThreads));
}
