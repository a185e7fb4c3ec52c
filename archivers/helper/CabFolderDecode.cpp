/*
 * Decodes a single cabinet in parallel, with one unit of work for each folder that has files.
 * DecodeCabFolders lists the files, reads the folder layout, checks that writing order does not
 * matter, then hands a plan and a writer factory to WriteEntriesInParallel. A CabWriter streams
 * one file at a time from its CabFolderReader into the sink it is given. Every NotReadable return
 * comes before that hand-over, while no entry has been begun.
 */
#include "CabFolderDecode.h"

#include "../UnpackProtocol.h"
#include "../os/FileReading.h"
#include "CabFolderData.h"
#include "CabSet.h"
#include "EntryOrder.h"
#include "ParallelEntries.h"
#include "ZipParallel.h"

#include <algorithm>

namespace {

// One thread's reader over the cabinet's folders, a folder's files in order.
class CabWriter final : public EntryWriter {
public:
    CabWriter(int fd, std::uint64_t fileSize, const CabFolderLayout& layout,
              const std::vector<const mscabd_file*>& files, const std::vector<EntryInfo>& infos,
              const std::vector<std::size_t>& folderOf)
        : reader_(fd, fileSize, layout.blockReserve), layout_(layout), files_(files), infos_(infos),
          folderOf_(folderOf) {}

    EntryStep Write(std::size_t index, DecodeSink& sink) override {
        // Restarts the reader only when the folder changes. With files 0 and 1 in folder 0 and
        // file 2 in folder 1, Start runs at indexes 0 and 2.
        if (folderOf_[index] != folder_) {
            folder_ = folderOf_[index];
            reader_.Start(layout_.folders[folder_]);
        }
        // A declined entry counts as done unless the sink itself failed; its bytes are never
        // requested, and the next Read passes its own offset.
        if (!sink.BeginEntry(infos_[index])) {
            return sink.Failed() ? EntryStep::SinkFailed : EntryStep::Done;
        }
        std::string reason;
        auto write = [&](const void* data, std::size_t size) { return sink.WriteData(data, size); };
        switch (reader_.Read(files_[index]->offset, files_[index]->length, write, reason)) {
        case CabFolderReader::Outcome::Whole:
            break;
        case CabFolderReader::Outcome::Damaged:
            sink.Fail(reason);
            return EntryStep::EntryFailed;
        case CabFolderReader::Outcome::Stopped:
            return EntryStep::SinkFailed;
        }
        return sink.EndEntry() ? EntryStep::Done : EntryStep::SinkFailed;
    }

private:
    CabFolderReader reader_;
    const CabFolderLayout& layout_;
    const std::vector<const mscabd_file*>& files_;
    const std::vector<EntryInfo>& infos_;
    const std::vector<std::size_t>& folderOf_;
    // The largest size_t matches no folder index, so the first Write always calls Start.
    std::size_t folder_ = static_cast<std::size_t>(-1);
};

} // namespace

CabDecodeResult DecodeCabFolders(const std::string& archivePath, const CabSet& set,
                                 const std::function<EntryInfo(const mscabd_file&)>& infoOf,
                                 DecodeSink& sink) {
    namespace up = unpack_protocol;
    if (!set.IsSingle()) {
        return CabDecodeResult::NotReadable;
    }
    std::uint64_t fileSize = 0;
    const UniqueHandle fd = OpenRegularForReading(archivePath, fileSize);
    if (!fd.Valid()) {
        return CabDecodeResult::NotReadable;
    }
    // A position here is also the index into infos and folderOf and the number held in the plan's
    // units, so the order must stay fixed from here on.
    std::vector<const mscabd_file*> files;
    for (const mscabd_file* file = set.Files(); file != nullptr; file = file->next) {
        files.push_back(file);
    }
    // More entries than allowed: the one-by-one path stops at the limit.
    const std::uint64_t limit =
        up::NumberFromEnvironment(up::kEntryLimitVariable, up::kDefaultEntryLimit);
    CabFolderLayout layout;
    if (files.empty() || files.size() > limit ||
        !ReadCabFolderLayout(fd.Get(), fileSize, set.Folders(), files, layout)) {
        return CabDecodeResult::NotReadable;
    }
    std::vector<EntryInfo> infos;
    infos.reserve(files.size());
    for (const mscabd_file* file : files) {
        infos.push_back(infoOf(*file));
    }
    const EntryOrder order = OrderOfEntries(infos, sink.Policy());
    if (order.inOrder || std::find(order.superseded.begin(), order.superseded.end(), true) !=
                             order.superseded.end()) {
        return CabDecodeResult::NotReadable;
    }
    ParallelEntryPlan plan;
    std::vector<std::size_t> folderOf(files.size());
    for (std::size_t folder = 0; folder < layout.folders.size(); ++folder) {
        const std::vector<std::size_t>& inFolder = layout.folders[folder].files;
        for (std::size_t index : inFolder) {
            // Folders holding {0, 1}, {} and {2} give folderOf 0, 0, 2 and two units.
            folderOf[index] = folder;
            plan.Declare(infos[index]);
        }
        if (!inFolder.empty()) {
            plan.units.push_back(inFolder);
        }
    }
    auto makeWriter = [&] {
        // Writers keep references to these locals and share the descriptor, so none may outlive
        // this call.
        return std::make_unique<CabWriter>(fd.Get(), fileSize, layout, files, infos, folderOf);
    };
    return WriteEntriesInParallel(plan, makeWriter, sink, ZipDecodeThreads())
               ? CabDecodeResult::Done
               : CabDecodeResult::Failed;
}
