#include "Main/Extraction.h"

#include "Main/ArchiveReadiness.h"
#include "Main/Placement.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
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

std::string ExecutableBaseName() {
    const std::string exe = platform::ExecutablePath();
    const std::string name = exe.substr(exe.rfind('/') + 1);
    return ChangeFileExt(name, "");
}

void AppendLine(std::string& output, const std::string& line) {
    if (!output.empty() && !output.ends_with("\r\n")) {
        output += "\r\n";
    }
    output += line;
}

// Removes the scratch folder whatever happens in between.
class ScratchFolder {
public:
    ScratchFolder() {
        if (auto made =
                platform::CreatePrivateDirectory(GetTempDir(), ExecutableBaseName() + ".")) {
            path_ = *made + "/";
        } else {
            reason_ = platform::LastErrorText();
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            DeleteTree(path_);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; } // ends in '/'; empty when not made
    const std::string& reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

} // namespace

TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output) {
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
    const std::optional<Fingerprint> before = claim.fingerprint();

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
    ListFiles(scratch.path(), found);
    const std::vector<std::string> newNames = ChooseNewNames(fileName, scratch.path(), found);
    std::string errorLine;
    if (!PlaceFiles(found, newNames, errorLine)) {
        AppendLine(output, errorLine);
        return tsFailed;
    }
    // A vanished archive was read whole before it went; only one that
    // changed under us may have been read in part.
    const std::optional<Fingerprint> after = FingerprintOf(fileName);
    if (after && !(*after == *before)) {
        for (const std::string& placed : newNames) {
            platform::DeleteFile(placed);
        }
        AppendLine(output,
                   "Error: the archive changed while it was unpacked; it is tried again later");
        return tsFailed;
    }
    if (!readOnly && after) {
        platform::DeleteFile(fileName);
    }
    return tsDone;
}
