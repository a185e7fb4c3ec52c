#include "Main/Placement.h"

#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"
#include "Main/PlacementRemoval.h"
#include "UnpackProtocol.h"
#include "platform/CaseMapping.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileCopy.h"
#include "platform/FileOperations.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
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
            return platform::CaseFoldUtf8(name);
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

// Tells the names beside an archive that may clash with a new name from
// those that cannot, so that a folder of thousands of files costs a glance at
// each name. Every new name begins with the archive's base name up to its
// first dot (the counter goes after it), of which no shortening takes the
// first KeptBytes. ASCII folds to ASCII, so a name whose start is ASCII and
// folds to something else cannot clash; one with other characters there may.
class ClashFilter {
public:
    static constexpr std::size_t KeptBytes = 64;

    explicit ClashFilter(const std::string& prefix) {
        const std::string start = prefix.substr(0, std::min(prefix.find('.'), KeptBytes));
        for (const char c : start) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return; // every name may clash
            }
        }
        key_ = CaseKey(start);
    }

    bool MayClash(const std::string& name) const {
        for (std::size_t i = 0; i < key_.size(); ++i) {
            if (i == name.size()) {
                return false;
            }
            const char c = name[i];
            if (static_cast<unsigned char>(c) >= 0x80) {
                return true;
            }
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != key_[i]) {
                return false;
            }
        }
        return true;
    }

private:
    std::string key_;
};

// The case keys of the names of every entry lying in folder that may clash
// with a name beginning with prefix, as listed in listing or read now. A
// folder takes a name as a file does: a file is never moved onto one.
std::unordered_set<std::string> FilesBeside(const std::string& folder, const std::string& prefix,
                                            std::size_t expected,
                                            const std::vector<platform::DirectoryEntry>* listing) {
    std::unordered_set<std::string> names;
    names.reserve(2 * expected);
    const ClashFilter filter(prefix);
    const auto take = [&](const platform::DirectoryEntry& entry) {
        if (filter.MayClash(entry.name)) {
            names.insert(CaseKey(entry.name));
        }
        return true;
    };
    if (listing != nullptr) {
        std::ranges::for_each(*listing, take);
    } else {
        platform::EnumerateDirectory(folder.empty() ? "/" : folder, take);
    }
    return names;
}

} // namespace

std::vector<std::string>
ChooseNewNames(const std::string& archivePath, const std::string& scratchFolder,
               const std::vector<std::string>& found,
               const std::vector<platform::DirectoryEntry>* besideArchive) {
    const std::string prefix = ChangeFileExt(archivePath, "_");
    const std::string folder = FolderOf(archivePath);
    // Every new name lies in the archive's folder, so names are keyed without it.
    std::unordered_set<std::string> taken =
        FilesBeside(folder, prefix.substr(folder.size()), found.size(), besideArchive);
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

std::uint64_t FreeReserveBytes(std::uint64_t fileSystemBytes) {
    namespace up = unpack_protocol;
    return free_reserve::BytesOn(
        up::NumberFromEnvironment(up::kFreeReserveVariable, up::kDefaultFreeReserve),
        fileSystemBytes);
}

std::uint64_t FreeReserveInodes(std::uint64_t fileSystemBytes, std::uint64_t fileSystemInodes) {
    return free_reserve::InodesOn(free_reserve::kScaled, FreeReserveBytes(fileSystemBytes),
                                  fileSystemInodes);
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
    const std::uint64_t reserveBytes = FreeReserveBytes(room->totalBytes);
    if (room->freeBytes < bytes || room->freeBytes - bytes < reserveBytes) {
        reason =
            "the disk would keep less than " + free_reserve::HumanBytes(reserveBytes) + " free";
        return false;
    }
    const std::uint64_t reserveInodes = FreeReserveInodes(room->totalBytes, room->totalInodes);
    if (room->inodesCounted &&
        (room->freeInodes < inodes || room->freeInodes - inodes < reserveInodes)) {
        reason = "the disk would keep less than " + std::to_string(reserveInodes) + " free inodes";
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

// From this many files on, a second thread pays for itself.
constexpr std::size_t kWorthAThread = 512;

// Every found file's identity, in order; nothing for one that cannot be
// looked at. Many files are looked at on two threads: a look costs about
// 2 µs, and the processors are otherwise idle between unpacking and placing.
// Each thread holds one folder open at a time, however many there are.
std::vector<std::optional<platform::FileTrust>>
FoundIdentities(const platform::Folder& scratch, std::size_t scratchLength,
                const std::vector<std::string>& found) {
    std::vector<std::optional<platform::FileTrust>> trusts(found.size());
    auto look = [&](std::size_t from, std::size_t to) {
        SourceFolders sources(scratch, scratchLength);
        for (std::size_t i = from; i < to; ++i) {
            if (const platform::Folder* folder = sources.For(found[i])) {
                trusts[i] = platform::TrustAt(*folder, BaseName(found[i]));
            }
        }
    };
    const std::size_t half = found.size() >= kWorthAThread ? found.size() / 2 : found.size();
    std::optional<std::thread> other;
    if (half < found.size()) {
        try {
            other.emplace(look, half, found.size());
        } catch (const std::system_error&) {
            // Looked at here after all.
        }
    }
    look(0, half);
    if (other) {
        other->join();
    } else {
        look(half, found.size());
    }
    return trusts;
}

// Looks each new name up beside the archive ahead of the moves, while that
// folder still holds few names: the kernel then knows the name as absent, and
// the move skips searching a folder that the moves before it have made large
// (a fifth of each move with 20,000 files). Stopped when the moves begin.
class NamesLookedUpAhead {
public:
    NamesLookedUpAhead(const platform::Folder& folder, const std::vector<std::string>& newNames) {
        if (newNames.size() < kWorthAThread) {
            return;
        }
        try {
            thread_ = std::jthread([&folder, &newNames](const std::stop_token& stop) {
                for (const std::string& name : newNames) {
                    if (stop.stop_requested()) {
                        return;
                    }
                    folder.Exists(BaseName(name));
                }
            });
        } catch (const std::system_error&) {
            // The moves look them up themselves.
        }
    }

private:
    std::jthread thread_; // stopped and joined when this goes
};

} // namespace

Placement::Placement(const platform::Folder& archiveFolder, std::string archiveName,
                     const platform::FileStamp& archiveStamp, std::vector<JournalPart> otherParts,
                     std::shared_ptr<ScratchFolder> scratch)
    : folder_(archiveFolder), archiveName_(std::move(archiveName)), archiveStamp_(archiveStamp),
      otherParts_(std::move(otherParts)) {
    if (scratch && scratch->LiesIn(folder_)) {
        aside_ = std::move(scratch);
    }
}

bool Placement::MakeAsideFolder(std::string& errorLine) {
    // Beside the archive, on its file system: nothing is ever set aside
    // where others write, and a kept scratch folder costs nothing more.
    if (!aside_) {
        auto made = std::make_shared<ScratchFolder>(&folder_, ScratchFolder::Use::SetAsideOnly);
        if (made->LiesIn(folder_)) {
            aside_ = std::move(made);
        }
    }
    if (!aside_ || !aside_->root().Id()) {
        errorLine = "Error: could not make a private folder beside " + archiveName_ + ": " +
                    platform::LastErrorText();
        return false;
    }
    return true;
}

Placement::~Placement() {
    TakeBack();
}

bool Placement::PlanAndCopy(const platform::Folder& scratch, const std::string& scratchPath,
                            const std::vector<std::string>& found,
                            const std::vector<std::string>& newNames, std::string& errorLine) {
    planned_.reserve(found.size());
    std::uint64_t blocks = 1;
    const std::vector<std::optional<platform::FileTrust>> trusts =
        FoundIdentities(scratch, scratchPath.size(), found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!trusts[i]) {
            // Looked at again here for the reason, which is the looking thread's.
            SourceFolders sources(scratch, scratchPath.size());
            if (const platform::Folder* source = sources.For(found[i])) {
                platform::TrustAt(*source, BaseName(found[i]));
            }
            errorLine = "Error: could not place " + newNames[i] + ": " + platform::LastErrorText();
            return false;
        }
        blocks += trusts[i]->blocks;
        // A rename keeps the file as it is; a copy is stamped once made.
        planned_.push_back({BaseName(newNames[i]), trusts[i]->stamp});
    }
    // A rename takes no new room; a copy takes its blocks and an inode.
    std::string reason;
    if (!KeepsReserve(folder_, copies_ ? blocks * 512 : 4096, copies_ ? found.size() + 1 : 1,
                      reason)) {
        errorLine = "Error: could not place the files beside " + archiveName_ + ": " + reason;
        return false;
    }
    if (!copies_) {
        return true;
    }
    // Across file systems every file is copied under its temporary name in
    // the private folder first, so that the journal can record what each
    // copy is.
    SourceFolders copySources(scratch, scratchPath.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const platform::Folder* source = copySources.For(found[i]);
        const std::string temporary = TemporaryName(journalName_, i);
        if (!KeepsCopyReserve(source, BaseName(found[i]), reason)) {
            // Checked again before each copy: others write to that disk too.
        } else if (source == nullptr || !platform::CopyToNewFileAt(*source, BaseName(found[i]),
                                                                   aside_->root(), temporary)) {
            reason = platform::LastErrorText();
        } else if (const auto stamp = platform::StampAt(aside_->root(), temporary)) {
            planned_[i].stamp = *stamp;
            copied_ = i + 1;
            // The scratch folder may be memory; it is freed as copies are made.
            source->DeleteFile(BaseName(found[i]));
            continue;
        } else {
            reason = platform::LastErrorText();
            aside_->root().DeleteFile(temporary);
        }
        errorLine = "Error: could not place " + newNames[i] + ": " + reason;
        return false;
    }
    return true;
}

bool Placement::WriteJournal(std::string& errorLine) {
    PlacementJournal journal{archiveName_, archiveStamp_,  {},
                             otherParts_,  aside_->name(), aside_->root().Id()->file};
    journal.files.reserve(planned_.size());
    for (const Planned& file : planned_) {
        journal.files.push_back({file.name, file.stamp});
    }
    journalText_ = SerializeJournal(journal, key_);
    if (journalText_.size() > MaxJournalBytes) {
        errorLine = "Error: could not place the files beside " + archiveName_ +
                    ": too many files for one placement";
        return false;
    }
    if (!platform::WriteAll(journal_, journalText_) || !platform::SyncFile(journal_) ||
        !folder_.Sync() ||
        // A recovery in another copy may have taken it for a cut-short one.
        !folder_.Holds(journalName_, journal_)) {
        errorLine = "Error: could not write the placement journal beside " + archiveName_ + ": " +
                    platform::LastErrorText();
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
    copies_ = !scratch.SameFileSystem(folder_);
    std::string keyReason;
    key_ = PlacementKey(keyReason);
    // Made first: the temporary copies are named after it.
    journal_ = folder_.CreateUniqueLockedFile(JournalPrefix, "", journalName_);
    if (!journal_.valid()) {
        errorLine = "Error: could not write the placement journal beside " + archiveName_ + ": " +
                    platform::LastErrorText();
        EndJournal();
        return false;
    }
    if (!MakeAsideFolder(errorLine)) {
        EndJournal();
        return false;
    }
    std::optional<NamesLookedUpAhead> ahead;
    if (!copies_) {
        ahead.emplace(folder_, newNames);
    }
    if (!PlanAndCopy(scratch, scratchPath, found, newNames, errorLine) ||
        !WriteJournal(errorLine)) {
        TakeBack();
        return false;
    }
    ahead.reset(); // the moves look up what it has not reached
    SourceFolders sources(scratch, scratchPath.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string& name = planned_[i].name;
        std::string reason;
        bool moved = false;
        if (fault && fault(i)) {
            reason = "a fault made on purpose";
        } else if (copies_) {
            moved = aside_->root().RenameNoReplaceTo(TemporaryName(journalName_, i), folder_, name);
        } else if (const platform::Folder* source = sources.For(found[i]);
                   source != nullptr && source->MoveFile(BaseName(found[i]), folder_, name,
                                                         TemporaryName(journalName_, i))) {
            moved = true;
        }
        if (!moved) {
            errorLine = "Error: could not place " + newNames[i] + ": " +
                        (reason.empty() ? platform::LastErrorText() : reason);
            TakeBack();
            if (unfinished_) {
                errorLine += "; some placed files could not be taken back yet, which a later "
                             "step finishes";
            }
            return false;
        }
        placed_ = i + 1;
    }
    return true;
}

void Placement::TakeBack() {
    // The archive stays; nothing of this attempt may stay beside it, and
    // nothing that is not of this attempt may go: a file the user saved
    // under a placed name meanwhile is another file.
    for (std::size_t i = placed_; i-- > 0;) {
        if (RemoveIfSame(folder_, planned_[i].name, planned_[i].stamp, aside_->root(),
                         TemporaryName(journalName_, i)) == Removal::Failed) {
            unfinished_ = true;
        }
    }
    for (std::size_t i = placed_; i < copied_; ++i) {
        const std::string temporary = TemporaryName(journalName_, i);
        if (platform::StampAt(aside_->root(), temporary) == planned_[i].stamp) {
            aside_->root().DeleteFile(temporary);
        }
    }
    placed_ = 0;
    copied_ = 0;
    planned_.clear();
    EndJournal();
}

bool Placement::Finish(bool deleteArchive, std::string& errorLine, bool flushed) {
    if (journal_.valid()) {
        // Every placed file whole on the disk, then the mark, then the
        // archive: a crash before the mark takes the files back.
        const bool lasting =
            (flushed || folder_.SyncFileSystem()) &&
            platform::WriteAll(journal_, SerializeCommit(journalText_, deleteArchive, key_)) &&
            platform::SyncFile(journal_);
        if (!lasting) {
            errorLine = "Error: could not write the files placed beside " + archiveName_ +
                        " to the disk: " + platform::LastErrorText() + "; they were taken back";
            TakeBack();
            return false;
        }
    }
    placed_ = 0;
    copied_ = 0;
    if (deleteArchive) {
        DeleteArchive();
    }
    DeleteParts();
    planned_.clear();
    EndJournal();
    return true;
}

void Placement::RemoveClaimed(const std::string& what, const std::string& name,
                              const platform::FileStamp& stamp, const std::string& asideName) {
    Removal removal = Removal::Failed;
    if (journalName_.empty()) {
        // Nothing was placed, so nothing is lost when the check races.
        const auto now = platform::StampAt(folder_, name);
        removal = !now                                       ? Removal::NotThere
                  : !platform::SameFileInFolder(*now, stamp) ? Removal::NotSame
                  : folder_.DeleteFile(name)                 ? Removal::Removed
                                                             : Removal::Failed;
    } else {
        removal = RemoveIfSame(folder_, name, stamp, aside_->root(), asideName);
        // The journal stays: recovery deletes it when it is still the one claimed.
        unfinished_ = unfinished_ || removal == Removal::Failed;
    }
    std::string line;
    if (removal == Removal::NotThere || removal == Removal::NotSame) {
        line = what + name + " was moved or replaced while it was unpacked; it was not deleted";
    } else if (removal == Removal::Failed) {
        line = what + name + " could not be deleted: " + platform::LastErrorText();
    }
    if (!line.empty()) {
        note_ += (note_.empty() ? "" : "\r\n") + line;
    }
}

void Placement::DeleteArchive() {
    RemoveClaimed("The archive ", archiveName_, archiveStamp_, journalName_ + ArchiveAsideSuffix);
    folder_.Sync();
}

void Placement::DeleteParts() {
    // A set is consumed whole: each part goes as the archive does, only
    // while it is the part claimed.
    for (std::size_t i = 0; i < otherParts_.size(); ++i) {
        if (otherParts_[i].consumed) {
            RemoveClaimed("The part ", otherParts_[i].name, otherParts_[i].stamp,
                          PartAsideName(journalName_, i));
        }
    }
    if (!otherParts_.empty()) {
        folder_.Sync();
    }
}

void Placement::EndJournal() {
    if (!journalName_.empty() && !unfinished_) {
        folder_.DeleteFile(journalName_);
    }
    journalName_.clear();
    journalText_.clear();
    journal_.reset();
    // What it set aside and could not finish stays there while the journal does.
    aside_.reset();
}
