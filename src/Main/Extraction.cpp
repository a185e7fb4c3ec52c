#include "Main/Extraction.h"

#include "Main/ArchiveReadiness.h"
#include "Main/CabinetSet.h"
#include "Main/KeptBetweenSteps.h"
#include "Main/PlacedStep.h"
#include "Main/Placement.h"
#include "Main/PlacementCommitter.h"
#include "Main/PlacementRecovery.h"
#include "Utils/TreeOperations.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDll.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace {

TArchieverDll* AdapterFor(const std::string& fileName, const ExtractionAdapters& adapters) {
    const std::string ext = UpperCaseText(ExtractFileExt(fileName));
    if (ext == ".ZIP") {
        return adapters.zip;
    }
    if (ext == ".LZH") {
        return adapters.lzh;
    }
    if (ext == ".CAB") {
        return adapters.cab;
    }
    return nullptr;
}

std::string FolderPathOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// An incomplete set may still be arriving: a part being copied in, or the
// next one on its way. Once its parts have been left alone, it fails.
TargetState WaitForSet(const CabinetSet& set, const std::string& fileName, std::string& output) {
    const long wait =
        set.kind == CabinetSet::Kind::Missing ? MissingPartMilliseconds : SettleMilliseconds;
    for (const std::string& part : set.parts) {
        const auto fingerprint = FingerprintOf(part);
        if (fingerprint && !UnchangedFor(fingerprint->modified, wait)) {
            return tsNotReady;
        }
    }
    output = "Error: " + fileName + ": " + set.problem;
    return tsFailed;
}

// Why the claim on part stops the step; nothing when it is ready. Another
// part gone means the set changed: it is looked at again.
std::optional<TargetState> ClaimRefusal(const ArchiveClaim& claim, const std::string& part,
                                        bool isEntry, std::string& output) {
    switch (claim.verdict()) {
    case ArchiveClaim::Verdict::Ready:
        return std::nullopt;
    case ArchiveClaim::Verdict::NotReady:
        return tsNotReady;
    case ArchiveClaim::Verdict::Gone:
        return isEntry ? tsGone : tsNotReady;
    case ArchiveClaim::Verdict::NotRegular:
        output = "Error: " + part + " is not a regular file";
        return tsFailed;
    case ArchiveClaim::Verdict::Unreadable:
        output = "Error: cannot open " + part + ": " + claim.reason();
        return tsFailed;
    }
    return tsFailed;
}

// Claims every part in the set's order, so two copies never hold one part
// each; nothing when all are ready.
std::optional<TargetState> ClaimParts(const std::vector<std::string>& parts,
                                      const std::string& fileName, std::deque<ArchiveClaim>& claims,
                                      std::string& output) {
    for (const std::string& part : parts) {
        const ArchiveClaim& claim = claims.emplace_back(part);
        if (const auto refusal = ClaimRefusal(claim, part, part == fileName, output)) {
            return refusal;
        }
    }
    return std::nullopt;
}

// The parts of a set after its first, as claimed; nothing for a single
// archive. A read-only part is kept, and so is every part with keepArchives.
std::vector<JournalPart> OtherPartsOf(const std::vector<std::string>& parts,
                                      const std::deque<ArchiveClaim>& claims,
                                      const std::string& fileName, bool readOnly,
                                      bool keepArchives) {
    std::vector<JournalPart> others;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const bool partReadOnly =
            parts[i] == fileName ? readOnly : platform::GetFileAttributes(parts[i]).readOnly;
        others.push_back({BaseName(parts[i]), !partReadOnly && !keepArchives, claims[i].stamp()});
    }
    return others;
}

// Whether a part was written to while it was unpacked (then it may have been
// read in part). Each part is judged by the file claimed, wherever it lies now.
bool AnyPartChanged(const std::deque<ArchiveClaim>& claims) {
    for (const ArchiveClaim& claim : claims) {
        const auto now = claim.StampNow();
        if (!now || now->size != claim.stamp().size || now->modified != claim.stamp().modified) {
            return true;
        }
    }
    return false;
}

} // namespace

TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output,
                           const std::function<void()>& claimed,
                           const PlacedArchivesEvent& beforePlacing,
                           std::vector<std::string>* otherParts, PlacementCommitter* committer,
                           KeptBetweenSteps* kept, bool keepArchives) {
    TArchieverDll* adapter = AdapterFor(fileName, adapters);
    if (adapter == nullptr) {
        return tsFailed;
    }
    // A cabinet set is one archive, whichever part was met.
    std::vector<std::string> parts{fileName};
    if (adapter == adapters.cab) {
        CabinetSet set = ResolveCabinetSet(fileName);
        if (set.kind == CabinetSet::Kind::Missing || set.kind == CabinetSet::Kind::Broken) {
            return WaitForSet(set, fileName, output);
        }
        parts = std::move(set.parts);
    }
    // Held to the end of the step: another copy must not unpack any part meanwhile.
    auto step = std::make_unique<PlacedStep>();
    std::deque<ArchiveClaim>& claims = step->claims;
    if (const auto refusal = ClaimParts(parts, fileName, claims, output)) {
        return *refusal;
    }
    // A set is named after its first part, whichever was met.
    const std::string& first = parts.front();
    const ArchiveClaim& claim = claims.front();
    const std::string archiveName = BaseName(first);

    // Everything beside the archive happens through its folder's handle, so
    // a folder renamed meanwhile is still the one worked in.
    step->folder = platform::Folder::Open(FolderPathOf(fileName));
    const std::optional<platform::Folder>& folder = step->folder;
    if (!folder) {
        output =
            "Error: could not open the folder of " + fileName + ": " + platform::LastErrorText();
        return tsFailed;
    }
    // The folder must be the one that holds the claimed file, or the step
    // would place beside another.
    if (platform::StampAt(*folder, archiveName) != claim.stamp()) {
        return tsNotReady;
    }
    if (claimed) {
        claimed();
    }

    std::shared_ptr<ScratchFolder> keptScratch = kept ? kept->scratch.Take(*folder) : nullptr;
    std::shared_ptr<ScratchFolder> made =
        keptScratch ? std::move(keptScratch) : std::make_shared<ScratchFolder>(&*folder);
    const ScratchFolder& scratch = *made;
    if (scratch.path().empty()) {
        output =
            "Error: could not create a scratch folder in " + GetTempDir() + ": " + scratch.reason();
        return tsFailed;
    }
    // The last archive's folders go while this one is unpacked.
    std::jthread clearing = made->ClearAsideMeanwhile();
    // The archiver reads what was claimed and checked, whatever takes its names.
    std::vector<std::string> claimedParts;
    for (const ArchiveClaim& part : claims) {
        claimedParts.push_back(part.Reference());
    }
    const bool extracted = adapter->ExtractParts(claimedParts, scratch.path(), output);
    if (clearing.joinable()) {
        clearing.join();
    }

    // What a killed run left half placed here goes before this archive can be
    // placed a second time. One look at the folder serves that and the names
    // taken beside the archive: reading a large folder is most of a small
    // archive's step.
    std::optional<std::vector<platform::DirectoryEntry>> read;
    const auto readBeside = [&]() -> const std::vector<platform::DirectoryEntry>* {
        if (kept != nullptr) {
            return kept->listing.Read(*folder);
        }
        read = folder->ReadEntries();
        return read ? &*read : nullptr;
    };
    const std::vector<platform::DirectoryEntry>* beside = readBeside();
    std::vector<std::string> finished;
    std::vector<std::string> unfinished;
    const int recovered =
        RecoverPlacements(*folder, FolderPathOf(fileName), &finished, beside, &unfinished);
    if (std::ranges::find(unfinished, archiveName) != unfinished.end()) {
        // Placed again now, its files would lie there twice.
        AppendReportLine(output, "Error: an earlier placement of its files is not wholly taken "
                                 "back or finished yet; it is tried again later");
        return tsFailed;
    }
    // Whether its name still holds the file claimed; written to meanwhile, it
    // fails below as changed.
    const auto now = platform::StampAt(*folder, archiveName);
    if (!now || now->volume != claim.stamp().volume || now->id != claim.stamp().id) {
        if (std::ranges::find(finished, archiveName) != finished.end()) {
            // A run cut short after its commit had placed every file already.
            output.clear();
            AppendReportLine(output, "Its files were placed by an earlier run that was cut short; "
                                     "the archive went with them.");
            return tsDone;
        }
        return tsNotReady;
    }
    if (!extracted) {
        return tsFailed;
    }
    if (recovered > 0) {
        beside = readBeside();
    }

    std::vector<std::string> found;
    if (!ListFiles(scratch.path(), found)) {
        // A file left out would be lost with the archive.
        AppendReportLine(output, "Error: could not list every unpacked file in " + scratch.path() +
                                     ": " + platform::LastErrorText());
        return tsFailed;
    }
    const std::vector<std::string> newNames = ChooseNewNames(first, scratch.path(), found, beside);
    if (beforePlacing) {
        // Told before they land, so that no look at the folder finds one first.
        std::vector<std::string> archives;
        for (const std::string& name : newNames) {
            if (AdapterFor(name, adapters) != nullptr) {
                archives.push_back(name);
            }
        }
        beforePlacing(archives);
    }
    if (committer != nullptr) {
        // The journal's sync below would also make the last step's names
        // lasting before its data is: that step ends first.
        committer->WaitUntilAllEnded();
    }
    // The placement sets aside in the scratch folder: it holds it until it ends.
    step->placement = std::make_unique<Placement>(
        *folder, archiveName, claim.stamp(),
        OtherPartsOf(parts, claims, fileName, readOnly, keepArchives), made);
    Placement& placement = *step->placement;
    std::string errorLine;
    if (!placement.Place(scratch.folder(), scratch.path(), found, newNames, errorLine)) {
        AppendReportLine(output, errorLine);
        return tsFailed;
    }
    if (AnyPartChanged(claims)) {
        placement.TakeBack();
        AppendReportLine(
            output, "Error: the archive changed while it was unpacked; it is tried again later");
        return tsFailed;
    }
    if (kept != nullptr) {
        // Every file is out of it: it can serve the next archive here.
        kept->scratch.Keep(std::move(made));
    }
    step->deleteArchive =
        !keepArchives &&
        !(first == fileName ? readOnly : platform::GetFileAttributes(first).readOnly);
    step->otherParts.assign(parts.begin(), parts.end());
    std::erase(step->otherParts, fileName);
    step->fileName = fileName;
    step->output = std::move(output);
    output.clear();
    if (committer != nullptr) {
        committer->Add(std::move(step));
        return tsExtracting;
    }
    const TargetState state = FinishPlacedStep(*step, false);
    output = std::move(step->output);
    if (state == tsDone && otherParts != nullptr) {
        *otherParts = std::move(step->otherParts);
    }
    return state;
}
