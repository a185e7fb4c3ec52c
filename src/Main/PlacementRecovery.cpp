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
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// A journal left alone is said once per run, not before every archive.
void LogLeftAlone(const platform::FileStamp& stamp, const std::string& path,
                  const std::string& why) {
    static std::mutex mutex;
    static std::set<std::pair<std::uint64_t, std::uint64_t>> said;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert({stamp.device, stamp.inode}).second) {
            return;
        }
    }
    AppendLog("Left alone: " + path + " is no placement journal of this program: " + why,
              TExtractThread::LogLimit);
}

// A crash before the mark: every file still the one placed is taken back
// (through its temporary name, where an unplaced copy may also lie).
void RollBack(const platform::Folder& folder, const std::string& journalName,
              const PlacementJournal& journal) {
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const JournalFile& file = journal.files[i];
        const std::string temporary = TemporaryName(journalName, i);
        // Only the copy recorded goes; whatever else lies there stays.
        if (IsStampedFile(folder, temporary, file.stamp, Match::OrCutShort)) {
            folder.DeleteFile(temporary);
        }
        RemoveIfSame(folder, file.name, file.stamp, temporary, Match::OrCutShort);
    }
}

// A crash after the mark: the files stay, and the archive goes when it is
// still the one unpacked. A file that now has its name is another archive.
void RollForward(const platform::Folder& folder, const std::string& journalName,
                 const ParsedJournal& parsed) {
    const PlacementJournal& journal = parsed.journal;
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const std::string temporary = TemporaryName(journalName, i);
        const auto copy = platform::StampAt(folder, temporary);
        if (copy && platform::SameFileInFolder(*copy, journal.files[i].stamp)) {
            folder.RenameNoReplace(temporary, journal.files[i].name);
        }
    }
    const auto finishRemoval = [&](const std::string& name, const platform::FileStamp& stamp,
                                   const std::string& aside) {
        if (FinishRemoval(folder, name, stamp, aside) == Removal::NotThere) {
            RemoveIfSame(folder, name, stamp, aside);
        }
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
}

// The temporary copies of a journal cut short while it was written, which
// only this user's run can have made.
void RemoveCopiesOf(const platform::Folder& folder, const std::string& journalName,
                    const std::vector<std::string>& temporaries) {
    for (const std::string& name : temporaries) {
        std::string owner;
        // Only copies: a set-aside archive or part is never one of them.
        if (IsTemporaryName(name, owner) && owner == journalName &&
            name.find_first_not_of("0123456789", journalName.size() + 1) == std::string::npos) {
            const auto trust = platform::TrustAt(folder, name);
            if (trust && trust->OwnPrivateFile()) {
                folder.DeleteFile(name);
            }
        }
    }
}

// The text of a journal of this user's, read without ever holding more
// than a journal may be; nothing (and a line in the log) when it is not one.
std::optional<std::string> ReadOwnJournal(const platform::Folder& folder,
                                          const std::string& folderPath, const std::string& name,
                                          platform::UniqueFd& file) {
    const std::string path = folderPath + "/" + name;
    file = platform::OpenForReadingAt(folder, name);
    const auto trust = file.valid() ? platform::TrustOfOpenFile(file.get()) : std::nullopt;
    if (!trust) {
        return std::nullopt;
    }
    if (!trust->OwnPrivateFile()) {
        LogLeftAlone(trust->stamp, path, "not a file of this user's that only this user may write");
        return std::nullopt;
    }
    if (trust->stamp.size > MaxJournalBytes) {
        LogLeftAlone(trust->stamp, path, "larger than any journal");
        return std::nullopt;
    }
    // A live placement holds its journal locked.
    if (!platform::LockFile(file.get(), false)) {
        return std::nullopt;
    }
    auto text = platform::ReadAtMost(file.get(), MaxJournalBytes);
    if (!text) {
        LogLeftAlone(trust->stamp, path, "it cannot be read");
    }
    return text;
}

} // namespace

int RecoverPlacements(const platform::Folder& folder, const std::string& folderPath,
                      std::vector<std::string>* finished,
                      const std::vector<platform::DirectoryEntry>* listing) {
    std::vector<std::string> journals;
    std::vector<std::string> temporaries;
    std::vector<std::string> scratchFolders;
    const auto classify = [&](const platform::DirectoryEntry& entry) {
        std::string journalName;
        if (entry.directory) {
            if (IsScratchFolderName(entry.name)) {
                scratchFolders.push_back(entry.name);
            }
        } else if (IsJournalName(entry.name)) {
            journals.push_back(entry.name);
        } else if (IsTemporaryName(entry.name, journalName)) {
            temporaries.push_back(entry.name);
        }
        return true;
    };
    if (listing != nullptr) {
        std::ranges::for_each(*listing, classify);
    } else {
        folder.Enumerate(classify);
    }
    // What a killed run was unpacking here; its placement, if any, is below.
    RemoveOrphanScratchFolders(folder, scratchFolders);
    if (journals.empty()) {
        return 0;
    }
    std::string keyReason;
    const std::string key = PlacementKey(keyReason);
    int recovered = 0;
    for (const std::string& journalName : journals) {
        platform::UniqueFd file;
        const auto text = ReadOwnJournal(folder, folderPath, journalName, file);
        if (!text) {
            continue;
        }
        const ParsedJournal parsed = ParseJournal(*text, key);
        const auto stamp = platform::TrustOfOpenFile(file.get());
        const std::string path = folderPath + "/" + journalName;
        std::string problem;
        switch (parsed.form) {
        case ParsedJournal::Form::CutShort:
            // Written before anything was placed: only its own copies are there.
            RemoveCopiesOf(folder, journalName, temporaries);
            break;
        case ParsedJournal::Form::Malformed:
            problem = "it is not in the form of one";
            break;
        case ParsedJournal::Form::Forged:
            problem = "it is not signed with this user's key";
            break;
        case ParsedJournal::Form::Whole:
            problem = JournalNameProblem(parsed.journal);
            if (!problem.empty()) {
                break;
            }
            if (parsed.committed) {
                RollForward(folder, journalName, parsed);
                if (finished != nullptr) {
                    finished->push_back(parsed.journal.archive);
                }
            } else {
                RollBack(folder, journalName, parsed.journal);
            }
            break;
        }
        if (!problem.empty()) {
            if (stamp) {
                LogLeftAlone(stamp->stamp, path, problem);
            }
            continue;
        }
        folder.Sync();
        folder.DeleteFile(journalName);
        ++recovered;
    }
    return recovered;
}

int RecoverPlacements(const std::string& folderPath, std::vector<std::string>* finished) {
    const auto folder = platform::Folder::Open(folderPath);
    return folder ? RecoverPlacements(*folder, folderPath, finished) : 0;
}
