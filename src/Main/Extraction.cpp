#include "Main/Extraction.h"

#include "Main/ArchiveReadiness.h"
#include "Main/CabinetSet.h"
#include "Main/Placement.h"
#include "Main/PlacementRecovery.h"
#include "Main/ScratchFolder.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDll.h"

#include <deque>
#include <optional>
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

void AppendLine(std::string& output, const std::string& line) {
    if (!output.empty() && !output.ends_with("\r\n")) {
        output += "\r\n";
    }
    output += line;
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

// What the journal records of each part of a set, as claimed; nothing for a
// single archive.
std::vector<JournalPart> JournalPartsOf(const std::vector<std::string>& parts,
                                        const std::deque<ArchiveClaim>& claims,
                                        const std::string& fileName, bool readOnly) {
    std::vector<JournalPart> journalParts;
    for (std::size_t i = 0; parts.size() > 1 && i < parts.size(); ++i) {
        const Fingerprint& asClaimed = claims[i].fingerprint();
        const bool partReadOnly =
            parts[i] == fileName ? readOnly : platform::GetFileAttributes(parts[i]).readOnly;
        journalParts.push_back({BaseName(parts[i]), !partReadOnly, asClaimed.size,
                                asClaimed.modified.tv_sec, asClaimed.modified.tv_nsec});
    }
    return journalParts;
}

// Whether a part was written to while it was unpacked (then it may have been
// read in part). A vanished part was read whole before it went.
bool AnyPartChanged(const std::vector<std::string>& parts, const std::deque<ArchiveClaim>& claims,
                    bool& firstThere) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<Fingerprint> after = FingerprintOf(parts[i]);
        if (after && !(*after == claims[i].fingerprint())) {
            return true;
        }
        firstThere = firstThere || (i == 0 && after);
    }
    return false;
}

} // namespace

TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output,
                           const std::function<void()>& claimed,
                           const PlacedArchivesEvent& beforePlacing,
                           std::vector<std::string>* otherParts) {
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
    std::deque<ArchiveClaim> claims;
    if (const auto refusal = ClaimParts(parts, fileName, claims, output)) {
        return *refusal;
    }
    const std::string& first = parts.front();
    if (claimed) {
        claimed();
    }

    // Everything beside the archive happens through its folder's handle, so
    // a folder renamed meanwhile is still the one worked in.
    const auto folder = platform::Folder::Open(FolderPathOf(fileName));
    if (!folder) {
        output =
            "Error: could not open the folder of " + fileName + ": " + platform::LastErrorText();
        return tsFailed;
    }
    // What a killed run left half placed here goes first, before this archive
    // can be unpacked a second time.
    RecoverPlacements(*folder);

    const ScratchFolder scratch;
    if (scratch.path().empty()) {
        output =
            "Error: could not create a scratch folder in " + GetTempDir() + ": " + scratch.reason();
        return tsFailed;
    }
    if (!adapter->Extract(first, scratch.path(), output)) {
        return tsFailed;
    }

    std::vector<std::string> found;
    if (!ListFiles(scratch.path(), found)) {
        // A file left out would be lost with the archive.
        AppendLine(output, "Error: could not list every unpacked file in " + scratch.path() + ": " +
                               platform::LastErrorText());
        return tsFailed;
    }
    const std::vector<std::string> newNames = ChooseNewNames(first, scratch.path(), found);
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
    Placement placement(*folder, BaseName(first),
                        JournalPartsOf(parts, claims, fileName, readOnly));
    std::string errorLine;
    if (!placement.Place(scratch.folder(), scratch.path(), found, newNames, errorLine)) {
        AppendLine(output, errorLine);
        return tsFailed;
    }
    bool firstThere = false;
    if (AnyPartChanged(parts, claims, firstThere)) {
        placement.TakeBack();
        AppendLine(output,
                   "Error: the archive changed while it was unpacked; it is tried again later");
        return tsFailed;
    }
    // The first part's own read-only mark decides for a single archive; a
    // set's parts are each marked consumed or kept in the journal.
    placement.Finish(parts.size() > 1 || (!readOnly && firstThere));
    if (otherParts != nullptr) {
        otherParts->assign(parts.begin(), parts.end());
        std::erase(*otherParts, fileName);
    }
    return tsDone;
}
