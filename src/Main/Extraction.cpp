#include "Main/Extraction.h"

#include "Main/Placement.h"
#include "Utils/TreeOperations.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"
#include "platform/SystemPaths.h"
#include "unit_archive/ArchieverDll.h"

#include <chrono>
#include <ctime>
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

// What identifies the archive's content from outside: when either changes
// while we work, someone is still writing it.
struct Fingerprint {
    std::uint64_t size = 0;
    std::timespec modified{};

    bool operator==(const Fingerprint& other) const {
        return size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<Fingerprint> FingerprintOf(const std::string& path) {
    const platform::FileAttributes attributes = platform::GetFileAttributes(path);
    if (!attributes.valid || attributes.directory) {
        return std::nullopt;
    }
    return Fingerprint{attributes.size, attributes.modified};
}

bool Settled(const Fingerprint& fingerprint) {
    using namespace std::chrono;
    const auto modified = system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(fingerprint.modified.tv_sec) + nanoseconds(fingerprint.modified.tv_nsec)));
    const long long ageMs = duration_cast<milliseconds>(system_clock::now() - modified).count();
    // A time slightly ahead of ours is a writer on a skewed clock, not an old file.
    return ageMs >= SettleMilliseconds || ageMs <= -SettleMilliseconds;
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
    const std::optional<Fingerprint> before = FingerprintOf(fileName);
    if (!before || !Settled(*before)) {
        // Still being copied in: try again with the failed entries later.
        return tsFailed;
    }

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
