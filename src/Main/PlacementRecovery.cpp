#include "Main/PlacementRecovery.h"

#include "Main/ExtractThread.h"
#include "Main/PlacementJournal.h"
#include "Main/PlacementKey.h"
#include "Main/PlacementRemoval.h"
#include "Main/ScratchFolder.h"
#include "Utils/RunLog.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileStamp.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Names shaped like journals that are none of ours (others may plant tens of
// thousands): each is judged once, and again only when it changed. Its
// inode's change time moves with any write, rename or change of owner or mode.
// Even that look at its metadata is made at most once a second per folder:
// in between, a name judged at the last full look counts as judged. A
// placement never writes a journal in place (each new one is linked in under
// a new name), so a look-alike becomes nothing to act on before the next
// full look sees it changed.
class LookAlikes {
public:
    struct Verdict {
        std::string path;
        std::string why;
    };

    void BeginPass(const std::string& folderPath) {
        const std::lock_guard<std::mutex> lock(mutex_);
        Names& names = folders_[folderPath];
        const auto now = std::chrono::steady_clock::now();
        names.quick = names.looked.has_value() && now - *names.looked < std::chrono::seconds(1);
        if (!names.quick) {
            names.next.clear();
        }
    }
    // Whether name was judged no journal at the last full look, a moment ago.
    bool KnownByName(const std::string& folderPath, const std::string& name) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const Names& names = folders_[folderPath];
        if (!names.quick || !names.judged.contains(name)) {
            return false;
        }
        ++count_;
        return true;
    }
    // Whether the file trusted so was judged no journal and is unchanged since.
    bool KnownUnchanged(const platform::FileTrust& trust, const std::string& folderPath,
                        const std::string& name) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = judged_.find(Key(trust));
        if (it == judged_.end() || !(it->second.seen == SeenOf(trust))) {
            return false;
        }
        it->second.pass = pass_;
        Remember(folderPath, name);
        return true;
    }
    void Judge(const platform::FileTrust& trust, const std::string& folderPath,
               const std::string& name, const std::string& why) {
        const std::lock_guard<std::mutex> lock(mutex_);
        judged_[Key(trust)] = {SeenOf(trust), pass_};
        Remember(folderPath, name);
        if (first_.path.empty()) {
            first_ = {folderPath + "/" + name, why};
        }
    }
    // Ends a look at one folder: the run log is told once per run, with a
    // count; what was not met again is forgotten once it outnumbers the rest.
    void EndPass(const std::string& folderPath) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (Names& names = folders_[folderPath]; !names.quick) {
            names.judged.swap(names.next);
            names.next.clear();
            names.looked = std::chrono::steady_clock::now();
            if (names.judged.empty()) {
                folders_.erase(folderPath);
            }
        }
        if (count_ > 0 && !told_) {
            told_ = true;
            AppendLog("Left alone: " + std::to_string(count_) + " file(s) in " + folderPath +
                          " named like placement journals are none of this program's, such as " +
                          first_.path + ": " + first_.why,
                      TExtractThread::LogLimit);
        }
        if (judged_.size() > 2 * count_ + 1024) {
            std::erase_if(judged_,
                          [this](const auto& entry) { return entry.second.pass != pass_; });
        }
        ++pass_;
        count_ = 0;
        first_ = {};
    }

private:
    struct Seen {
        std::uint64_t size = 0;
        platform::FileTime modified;
        platform::FileTime changed;
        bool operator==(const Seen&) const = default;
    };
    struct Entry {
        Seen seen;
        std::uint64_t pass = 0;
    };
    struct Names {
        std::optional<std::chrono::steady_clock::time_point> looked; // the last full look
        bool quick = false; // this pass goes by the names judged then
        std::unordered_set<std::string> judged;
        std::unordered_set<std::string> next; // met in this full look
    };
    void Remember(const std::string& folderPath, const std::string& name) {
        Names& names = folders_[folderPath];
        (names.quick ? names.judged : names.next).insert(name);
        ++count_;
    }
    using Id = platform::FileIdentity;
    struct IdHash {
        std::size_t operator()(const Id& id) const {
            return std::hash<std::uint64_t>()((id.volume * 0x9E3779B97F4A7C15ULL ^ id.file.high) *
                                                  0x9E3779B97F4A7C15ULL ^
                                              id.file.low);
        }
    };
    static Id Key(const platform::FileTrust& trust) { return {trust.stamp.volume, trust.stamp.id}; }
    static Seen SeenOf(const platform::FileTrust& trust) {
        return {trust.stamp.size, trust.stamp.modified, trust.changed};
    }

    std::mutex mutex_;
    std::unordered_map<Id, Entry, IdHash> judged_;
    std::unordered_map<std::string, Names> folders_;
    std::uint64_t pass_ = 0;
    std::size_t count_ = 0; // left alone in this pass
    Verdict first_;
    bool told_ = false;
};

LookAlikes& PlantedJournals() {
    static LookAlikes lookAlikes;
    return lookAlikes;
}

// A journal that stays because some of its work could not be finished is
// said once per run.
void LogUnfinished(const platform::FileStamp& stamp, const std::string& path) {
    static std::mutex mutex;
    static std::set<platform::FileIdentity> said;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert({stamp.volume, stamp.id}).second) {
            return;
        }
    }
    AppendLog("Unfinished: " + path +
                  " stays until every file it set aside is deleted or back under its name",
              TExtractThread::LogLimit);
}

// Where a dead run set aside what it deleted or took back, and where this
// recovery sets aside its own: the journal's private folder when it is still
// the one recorded, else a new one beside it.
class AsideFolders {
public:
    AsideFolders(const platform::Folder& folder, const PlacementJournal& journal)
        : folder_(folder) {
        auto recorded = folder.OpenChild(journal.asideFolder);
        const auto id = recorded ? recorded->Id() : std::nullopt;
        if (recorded && id && id->file == journal.asideId && IsOwnPrivateFolder(*recorded)) {
            // Held against a sweep while it is used; held already, it is so.
            recorded->Lock(false);
            recorded_ = std::move(recorded);
        }
    }
    // What the dead run set there, if the folder is still there.
    const platform::Folder* Earlier() const { return recorded_ ? &*recorded_ : nullptr; }
    const platform::Folder* ForNew() {
        if (recorded_) {
            return &*recorded_;
        }
        if (!made_) {
            made_ = std::make_unique<ScratchFolder>(&folder_, ScratchFolder::Use::SetAsideOnly);
        }
        return made_->LiesIn(folder_) ? &made_->root() : nullptr;
    }

private:
    const platform::Folder& folder_;
    std::optional<platform::Folder> recorded_;
    std::unique_ptr<ScratchFolder> made_;
};

// A crash before the mark: every file still the one placed is taken back.
// False when any could not be.
bool RollBack(const platform::Folder& folder, const std::string& journalName,
              const PlacementJournal& journal, AsideFolders& asides) {
    bool whole = true;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const JournalFile& file = journal.files[i];
        const std::string temporary = TemporaryName(journalName, i);
        // A copy not yet moved, or a placed file set aside, goes; anything
        // else set aside goes back under its name.
        if (const platform::Folder* earlier = asides.Earlier();
            earlier != nullptr && FinishRemoval(folder, file.name, file.stamp, *earlier, temporary,
                                                Match::OrCutShort) == Removal::Failed) {
            whole = false;
            continue;
        }
        if (!platform::TrustAt(folder, file.name)) {
            continue;
        }
        const platform::Folder* aside = asides.ForNew();
        if (aside == nullptr || RemoveIfSame(folder, file.name, file.stamp, *aside, temporary,
                                             Match::OrCutShort) == Removal::Failed) {
            whole = false;
        }
    }
    return whole;
}

// A crash after the mark: the files stay, and the archive goes when it is
// still the one unpacked. A file that now has its name is another archive.
// False when anything could not be finished.
bool RollForward(const platform::Folder& folder, const std::string& journalName,
                 const ParsedJournal& parsed, AsideFolders& asides) {
    const PlacementJournal& journal = parsed.journal;
    bool whole = true;
    if (const platform::Folder* earlier = asides.Earlier()) {
        for (std::size_t i = 0; i < journal.files.size(); ++i) {
            const std::string temporary = TemporaryName(journalName, i);
            const auto copy = platform::StampAt(*earlier, temporary);
            if (copy && platform::SameFileInFolder(*copy, journal.files[i].stamp) &&
                !earlier->RenameNoReplaceTo(temporary, folder, journal.files[i].name)) {
                whole = false;
            }
        }
    }
    const auto finishRemoval = [&](const std::string& name, const platform::FileStamp& stamp,
                                   const std::string& asideName) {
        Removal removal = Removal::NotThere;
        if (const platform::Folder* earlier = asides.Earlier()) {
            removal = FinishRemoval(folder, name, stamp, *earlier, asideName);
        }
        if (removal == Removal::NotThere && platform::TrustAt(folder, name)) {
            const platform::Folder* aside = asides.ForNew();
            removal = aside == nullptr ? Removal::Failed
                                       : RemoveIfSame(folder, name, stamp, *aside, asideName);
        }
        whole = whole && removal != Removal::Failed;
    };
    if (parsed.deleteArchive) {
        finishRemoval(journal.archive, journal.archiveStamp, journalName + ArchiveAsideSuffix);
    }
    // A set is consumed whole: each part still the one claimed goes too.
    for (std::size_t i = 0; i < journal.parts.size(); ++i) {
        if (journal.parts[i].consumed) {
            finishRemoval(journal.parts[i].name, journal.parts[i].stamp,
                          PartAsideName(journalName, i));
        }
    }
    return whole;
}

// The text of a journal of this user's, read without ever holding more than
// a journal may be; nothing when it is not one (judged once while it stays
// unchanged, by its metadata alone where that tells) or a live run holds it.
std::optional<std::string> ReadOwnJournal(const platform::Folder& folder,
                                          const std::string& folderPath, const std::string& name,
                                          platform::UniqueHandle& file) {
    LookAlikes& lookAlikes = PlantedJournals();
    if (lookAlikes.KnownByName(folderPath, name)) {
        return std::nullopt;
    }
    const auto seen = platform::TrustAt(folder, name);
    if (!seen || lookAlikes.KnownUnchanged(*seen, folderPath, name)) {
        return std::nullopt;
    }
    if (!seen->OwnPrivateFile()) {
        lookAlikes.Judge(*seen, folderPath, name,
                         "not a file of this user's that only this user may write");
        return std::nullopt;
    }
    if (seen->stamp.size > MaxJournalBytes) {
        lookAlikes.Judge(*seen, folderPath, name, "larger than any journal");
        return std::nullopt;
    }
    file = platform::OpenForReadingAt(folder, name);
    const auto trust = file.valid() ? platform::TrustOfOpenFile(file) : std::nullopt;
    // Judged again on what was opened: the name may hold another file by now.
    if (!trust || !trust->OwnPrivateFile() || trust->stamp.size > MaxJournalBytes) {
        return std::nullopt;
    }
    // A live placement holds its journal locked.
    if (!platform::LockFile(file, false)) {
        return std::nullopt;
    }
    auto text = platform::ReadAtMost(file, MaxJournalBytes);
    if (!text) {
        lookAlikes.Judge(*trust, folderPath, name, "it cannot be read");
    }
    return text;
}

} // namespace

int RecoverPlacements(const platform::Folder& folder, const std::string& folderPath,
                      std::vector<std::string>* finished,
                      const std::vector<platform::DirectoryEntry>* listing,
                      std::vector<std::string>* unfinished) {
    std::vector<std::string> journals;
    std::vector<std::string> scratchFolders;
    const auto classify = [&](const platform::DirectoryEntry& entry) {
        if (entry.directory) {
            if (IsScratchFolderName(entry.name)) {
                scratchFolders.push_back(entry.name);
            }
        } else if (IsJournalName(entry.name)) {
            journals.push_back(entry.name);
        }
        return true;
    };
    if (listing != nullptr) {
        std::ranges::for_each(*listing, classify);
    } else {
        folder.Enumerate(classify);
    }
    std::string keyReason;
    const std::string key = journals.empty() ? std::string() : PlacementKey(keyReason);
    PlantedJournals().BeginPass(folderPath);
    int recovered = 0;
    for (const std::string& journalName : journals) {
        platform::UniqueHandle file;
        const auto text = ReadOwnJournal(folder, folderPath, journalName, file);
        if (!text) {
            continue;
        }
        const ParsedJournal parsed = ParseJournal(*text, key);
        const auto trust = platform::TrustOfOpenFile(file);
        const std::string path = folderPath + "/" + journalName;
        std::string problem;
        bool whole = true;
        switch (parsed.form) {
        case ParsedJournal::Form::CutShort:
            // Written before anything was placed: only its own copies exist,
            // in its private folder, which goes with them once it is gone.
            break;
        case ParsedJournal::Form::Malformed:
            problem = "it is not in the form of one";
            break;
        case ParsedJournal::Form::Forged:
            problem = "it is not signed with this user's key";
            break;
        case ParsedJournal::Form::Whole: {
            problem = JournalNameProblem(parsed.journal);
            if (!problem.empty()) {
                break;
            }
            AsideFolders asides(folder, parsed.journal);
            if (parsed.committed) {
                whole = RollForward(folder, journalName, parsed, asides);
                if (whole && finished != nullptr) {
                    finished->push_back(parsed.journal.archive);
                }
            } else {
                whole = RollBack(folder, journalName, parsed.journal, asides);
            }
            break;
        }
        }
        if (!problem.empty()) {
            if (trust) {
                PlantedJournals().Judge(*trust, folderPath, journalName, problem);
            }
            continue;
        }
        if (!whole) {
            // Kept, with the archive, until every file set aside is dealt with.
            if (trust) {
                LogUnfinished(trust->stamp, path);
            }
            if (unfinished != nullptr) {
                unfinished->push_back(parsed.journal.archive);
            }
            continue;
        }
        folder.Sync();
        folder.DeleteFile(journalName);
        ++recovered;
    }
    PlantedJournals().EndPass(folderPath);
    // What a killed run was unpacking here, once its placement is dealt
    // with: what it set aside stays while its journal does.
    RemoveOrphanScratchFolders(folder, scratchFolders);
    return recovered;
}

int RecoverPlacements(const std::string& folderPath, std::vector<std::string>* finished) {
    const auto folder = platform::Folder::Open(folderPath);
    return folder ? RecoverPlacements(*folder, folderPath, finished) : 0;
}
