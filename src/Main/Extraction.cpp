#include "Main/Extraction.h"

#include "Main/ArchiveReadiness.h"
#include "Main/Placement.h"
#include "Main/PlacementRecovery.h"
#include "Main/ScratchFolder.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/FileStamp.h"
#include "platform/Folder.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDll.h"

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

} // namespace

TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output,
                           const std::function<void()>& claimed,
                           const PlacedArchivesEvent& beforePlacing) {
    TArchieverDll* adapter = AdapterFor(fileName, adapters);
    if (adapter == nullptr) {
        return tsFailed;
    }
    // Held to the end of the step: another copy must not unpack it meanwhile.
    const ArchiveClaim claim(fileName);
    switch (claim.verdict()) {
    case ArchiveClaim::Verdict::Ready:
        break;
    case ArchiveClaim::Verdict::NotReady:
        return tsNotReady;
    case ArchiveClaim::Verdict::Gone:
        return tsGone;
    case ArchiveClaim::Verdict::NotRegular:
        output = "Error: " + fileName + " is not a regular file";
        return tsFailed;
    case ArchiveClaim::Verdict::Unreadable:
        output = "Error: cannot open " + fileName + ": " + claim.reason();
        return tsFailed;
    }
    const std::string archiveName = fileName.substr(fileName.rfind('/') + 1);

    // Everything beside the archive happens through its folder's handle, so
    // a folder renamed meanwhile is still the one worked in.
    const auto folder = platform::Folder::Open(FolderPathOf(fileName));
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
    // What a killed run left half placed here goes first, before this archive
    // can be unpacked a second time.
    RecoverPlacements(*folder, FolderPathOf(fileName));

    const ScratchFolder scratch;
    if (scratch.path().empty()) {
        output =
            "Error: could not create a scratch folder in " + GetTempDir() + ": " + scratch.reason();
        return tsFailed;
    }
    if (!adapter->Extract(fileName, scratch.path(), output)) {
        return tsFailed;
    }

    std::vector<std::string> found;
    if (!ListFiles(scratch.path(), found)) {
        // A file left out would be lost with the archive.
        AppendLine(output, "Error: could not list every unpacked file in " + scratch.path() + ": " +
                               platform::LastErrorText());
        return tsFailed;
    }
    const std::vector<std::string> newNames = ChooseNewNames(fileName, scratch.path(), found);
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
    Placement placement(*folder, archiveName, claim.stamp());
    std::string errorLine;
    if (!placement.Place(scratch.folder(), scratch.path(), found, newNames, errorLine)) {
        AppendLine(output, errorLine);
        return tsFailed;
    }
    // The archive is judged by the file claimed, wherever it lies now: one
    // written to meanwhile may have been read in part.
    const auto now = claim.StampNow();
    if (!now || now->size != claim.stamp().size ||
        now->modifiedSeconds != claim.stamp().modifiedSeconds ||
        now->modifiedNanoseconds != claim.stamp().modifiedNanoseconds) {
        placement.TakeBack();
        AppendLine(output,
                   "Error: the archive changed while it was unpacked; it is tried again later");
        return tsFailed;
    }
    if (!placement.Finish(!readOnly, errorLine)) {
        AppendLine(output, errorLine);
        return tsFailed;
    }
    if (!placement.note().empty()) {
        AppendLine(output, placement.note());
    }
    return tsDone;
}
