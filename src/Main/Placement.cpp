#include "Main/Placement.h"

#include "Main/PlacementJournal.h"
#include "UnpackProtocol.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileOperations.h"

#include <QString>

#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names are compared without case, as the user sees them. Most names are
// ASCII, which needs no trip through UTF-16.
std::string CaseKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                .toCaseFolded()
                .toStdString();
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A flattened file name split at its extension, so that a counter can go
// between the two and the stem can shrink to keep the name within the limit.
struct SplitName {
    std::string folder; // with its trailing '/'
    std::string stem;
    std::string ext;

    explicit SplitName(const std::string& path) : folder(FolderOf(path)) {
        const std::string base = path.substr(folder.size());
        const auto dot = base.rfind('.');
        stem = dot == std::string::npos ? base : base.substr(0, dot);
        ext = dot == std::string::npos ? std::string() : base.substr(dot);
    }

    // The counter goes right before the extension; only a name too long for
    // the file system loses the end of its stem, and then an extension too
    // long to be worth keeping whole counts as part of the stem.
    std::string With(const std::string& counter) const {
        if (stem.size() + counter.size() + ext.size() <= MaxFileNameBytes) {
            return folder + stem + counter + ext;
        }
        if (ext.size() > MaxFileNameBytes / 2) {
            return folder + CutUtf8(stem + ext, MaxFileNameBytes - counter.size()) + counter;
        }
        const std::size_t room = MaxFileNameBytes - ext.size() - counter.size();
        return folder + CutUtf8(stem, room) + counter + ext;
    }
};

std::string Counter(unsigned long j) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lX", j);
    return text;
}

// The case keys of the names of every non-folder lying in folder.
std::unordered_set<std::string> FilesBeside(const std::string& folder, std::size_t expected) {
    std::unordered_set<std::string> names;
    names.reserve(expected);
    platform::EnumerateDirectory(folder.empty() ? "/" : folder,
                                 [&](const platform::DirectoryEntry& entry) {
                                     if (!entry.directory) {
                                         names.insert(CaseKey(entry.name));
                                     }
                                     return true;
                                 });
    return names;
}

} // namespace

std::vector<std::string> ChooseNewNames(const std::string& archivePath,
                                        const std::string& scratchFolder,
                                        const std::vector<std::string>& found) {
    const std::string prefix = ChangeFileExt(archivePath, "_");
    const std::string folder = FolderOf(archivePath);
    // Every new name lies in the archive's folder, so names are keyed without it.
    std::unordered_set<std::string> taken = FilesBeside(folder, 2 * found.size());
    // Counters tried for a flattened name stay taken, so the next file with
    // the same flattened name goes on from there: n names cost O(n).
    std::unordered_map<std::string, unsigned long> nextCounter;

    std::vector<std::string> newNames;
    newNames.reserve(found.size());
    for (const std::string& path : found) {
        std::string relative = path.substr(scratchFolder.size());
        for (char& c : relative) {
            if (c == '/') {
                c = '_';
            }
        }
        const SplitName flattened(prefix + relative);
        std::string name = flattened.With("");
        std::string key = CaseKey(name.substr(folder.size()));
        if (taken.count(key) != 0) {
            unsigned long& j = nextCounter[key];
            do {
                name = flattened.With(Counter(j++));
                key = CaseKey(name.substr(folder.size()));
            } while (taken.count(key) != 0);
        }
        taken.insert(key);
        newNames.push_back(std::move(name));
    }
    return newNames;
}

std::uint64_t FreeReserveBytes() {
    namespace up = unpack_protocol;
    return up::NumberFromEnvironment(up::kFreeReserveVariable, up::kDefaultFreeReserve);
}

std::uint64_t FreeReserveInodes() {
    return FreeReserveBytes() / (16 * 1024);
}

namespace {

// Whether the file system of folder has room for bytes and inodes more and
// still keeps its reserve; reason receives why not.
bool KeepsReserve(const platform::Folder& folder, std::uint64_t bytes, std::uint64_t inodes,
                  std::string& reason) {
    const auto room = folder.FreeRoom();
    if (!room) {
        return true; // a file system that cannot tell is not guarded
    }
    if (room->freeBytes < bytes || room->freeBytes - bytes < FreeReserveBytes()) {
        reason =
            "the disk would keep less than " + std::to_string(FreeReserveBytes()) + " bytes free";
        return false;
    }
    if (room->inodesCounted &&
        (room->freeInodes < inodes || room->freeInodes - inodes < FreeReserveInodes())) {
        reason =
            "the disk would keep less than " + std::to_string(FreeReserveInodes()) + " free inodes";
        return false;
    }
    return true;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The open folder of each found file, one at a time: files come in walk
// order, so the folder of the previous one is usually the folder wanted.
class SourceFolders {
public:
    SourceFolders(const platform::Folder& scratch, std::size_t scratchLength)
        : scratch_(scratch), scratchLength_(scratchLength) {}

    const platform::Folder* For(const std::string& found) {
        const auto slash = found.rfind('/');
        const std::string relative = slash < scratchLength_
                                         ? std::string()
                                         : found.substr(scratchLength_, slash - scratchLength_);
        if (!current_ || relative != relative_) {
            current_ = scratch_.OpenBelow(relative);
            relative_ = relative;
        }
        return current_ ? &*current_ : nullptr;
    }

private:
    const platform::Folder& scratch_;
    std::size_t scratchLength_;
    std::optional<platform::Folder> current_;
    std::string relative_;
};

} // namespace

Placement::Placement(const platform::Folder& archiveFolder, std::string archiveName,
                     std::vector<JournalPart> setParts)
    : folder_(archiveFolder), archiveName_(std::move(archiveName)), setParts_(std::move(setParts)) {
}

Placement::~Placement() {
    TakeBack();
}

bool Placement::WriteJournal(const platform::Folder& scratch, const std::string& scratchPath,
                             const std::vector<std::string>& found,
                             const std::vector<std::string>& newNames, std::string& errorLine) {
    PlacementJournal journal{archiveName_, {}, setParts_};
    journal.files.reserve(found.size());
    std::uint64_t blocks = 1;
    SourceFolders sources(scratch, scratchPath.size());
    const bool copies = !scratch.SameFileSystem(folder_);
    for (std::size_t i = 0; i < found.size(); ++i) {
        const platform::Folder* source = sources.For(found[i]);
        const auto status = source ? source->Status(BaseName(found[i])) : std::nullopt;
        if (!status) {
            errorLine = "Error: could not place " + newNames[i] + ": " + platform::LastErrorText();
            return false;
        }
        blocks += status->blocks;
        journal.files.push_back(
            {BaseName(newNames[i]), status->modifiedSeconds, status->modifiedNanoseconds});
    }
    // A rename takes no new room; a copy takes its blocks and an inode.
    std::string reason;
    if (!KeepsReserve(folder_, copies ? blocks * 512 : 4096, copies ? found.size() + 1 : 1,
                      reason)) {
        errorLine = "Error: could not place the files beside " + archiveName_ + ": " + reason;
        return false;
    }
    journal_ = folder_.CreateUniqueFile(JournalPrefix, "", journalName_);
    if (!journal_.valid() || !platform::LockFile(journal_.get(), true) ||
        !platform::WriteAll(journal_.get(), SerializeJournal(journal)) ||
        !platform::SyncFile(journal_.get()) || !folder_.Sync() ||
        // A recovery in another copy may have taken it for a cut-short one.
        !folder_.Holds(journalName_, journal_.get())) {
        errorLine = "Error: could not write the placement journal beside " + archiveName_ + ": " +
                    platform::LastErrorText();
        EndJournal();
        return false;
    }
    return true;
}

bool Placement::KeepsCopyReserve(const platform::Folder* source, const std::string& name,
                                 std::string& reason) const {
    if (!KeepsReserve(folder_, 0, 1, reason)) {
        return false;
    }
    const auto status = source ? source->Status(name) : std::nullopt;
    return !status || KeepsReserve(folder_, status->blocks * 512, 1, reason);
}

bool Placement::Place(const platform::Folder& scratch, const std::string& scratchPath,
                      const std::vector<std::string>& found,
                      const std::vector<std::string>& newNames, std::string& errorLine,
                      const Fault& fault) {
    if (found.empty()) {
        return true;
    }
    if (!WriteJournal(scratch, scratchPath, found, newNames, errorLine)) {
        return false;
    }
    const bool copies = !scratch.SameFileSystem(folder_);
    SourceFolders sources(scratch, scratchPath.size());
    placed_.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string name = BaseName(newNames[i]);
        const platform::Folder* source = sources.For(found[i]);
        std::string reason;
        bool moved = false;
        if (fault && fault(i)) {
            reason = "a fault made on purpose";
        } else if (copies && !KeepsCopyReserve(source, BaseName(found[i]), reason)) {
            // Checked again before each copy: others write to that disk too.
        } else if (source != nullptr && source->MoveFile(BaseName(found[i]), folder_, name,
                                                         TemporaryName(journalName_, i))) {
            moved = true;
        } else {
            reason = platform::LastErrorText();
        }
        if (!moved) {
            errorLine = "Error: could not place " + newNames[i] + ": " + reason;
            TakeBack();
            return false;
        }
        placed_.push_back(name);
    }
    return true;
}

void Placement::TakeBack() {
    // The archive stays; nothing of this attempt may stay beside it.
    for (const std::string& name : placed_) {
        folder_.DeleteFile(name);
    }
    placed_.clear();
    EndJournal();
}

void Placement::Finish(bool deleteArchive) {
    if (journal_.valid()) {
        // Every placed file whole on the disk before the archive goes.
        folder_.SyncFileSystem();
    }
    if (deleteArchive && setParts_.empty()) {
        folder_.DeleteFile(archiveName_);
    }
    for (const JournalPart& part : setParts_) {
        if (deleteArchive && part.consumed) {
            folder_.DeleteFile(part.name);
        }
    }
    if (deleteArchive) {
        folder_.Sync();
    }
    placed_.clear();
    EndJournal();
}

void Placement::EndJournal() {
    if (!journalName_.empty()) {
        folder_.DeleteFile(journalName_);
        journalName_.clear();
    }
    journal_.reset();
}
