#include "Main/PlacementRecovery.h"

#include "Main/PlacementJournal.h"
#include "platform/DirectoryEnumeration.h"

#include <set>
#include <vector>

namespace {

// The file under name is the one the placement moved there: a move keeps
// the modification time, which was written down before.
bool PlacedByJournal(const platform::Folder& folder, const JournalFile& file) {
    const auto status = folder.Status(file.name);
    return status && status->regular && status->modifiedSeconds == file.modifiedSeconds &&
           status->modifiedNanoseconds == file.modifiedNanoseconds;
}

// A set's commit deletes its parts one by one: any part gone means it had
// begun, and the parts it had not reached yet go now, if still the ones
// unpacked.
bool EveryPartThere(const platform::Folder& folder, const PlacementJournal& journal) {
    if (!folder.Exists(journal.archive)) {
        return false;
    }
    for (const JournalPart& part : journal.setParts) {
        if (!folder.Exists(part.name)) {
            return false;
        }
    }
    return true;
}

void FinishSetCommit(const platform::Folder& folder, const PlacementJournal& journal) {
    for (const JournalPart& part : journal.setParts) {
        const auto status = folder.Status(part.name);
        if (part.consumed && status && status->regular && status->size == part.size &&
            status->modifiedSeconds == part.modifiedSeconds &&
            status->modifiedNanoseconds == part.modifiedNanoseconds) {
            folder.DeleteFile(part.name);
        }
    }
}

void Recover(const platform::Folder& folder, const std::string& journalName,
             const PlacementJournal& journal) {
    const bool archiveThere = EveryPartThere(folder, journal);
    for (std::size_t i = 0; i < journal.files.size(); ++i) {
        const JournalFile& file = journal.files[i];
        const std::string temporary = TemporaryName(journalName, i);
        if (archiveThere) {
            if (PlacedByJournal(folder, file)) {
                folder.DeleteFile(file.name);
            }
        } else if (!folder.Exists(file.name)) {
            // Past the last step only a copy's final rename can be missing.
            folder.RenameNoReplace(temporary, file.name);
        }
        folder.DeleteFile(temporary);
    }
    if (!archiveThere) {
        FinishSetCommit(folder, journal);
    }
    folder.Sync();
}

} // namespace

int RecoverPlacements(const platform::Folder& folder) {
    std::vector<std::string> journals;
    std::set<std::string> withTemporaries;
    folder.Enumerate([&](const platform::DirectoryEntry& entry) {
        std::string journalName;
        if (entry.directory) {
        } else if (IsJournalName(entry.name)) {
            journals.push_back(entry.name);
        } else if (IsTemporaryName(entry.name, journalName)) {
            withTemporaries.insert(entry.name);
        }
        return true;
    });
    int recovered = 0;
    for (const std::string& journalName : journals) {
        platform::UniqueFd file = folder.OpenFileForUpdate(journalName);
        // A live placement holds its journal locked.
        if (!file.valid() || !platform::LockFile(file.get(), false)) {
            continue;
        }
        if (const auto text = platform::ReadAll(file.get())) {
            // A journal cut short was being written: nothing had moved yet.
            if (const auto journal = ParseJournal(*text)) {
                Recover(folder, journalName, *journal);
            }
            folder.DeleteFile(journalName);
            ++recovered;
        }
    }
    // A temporary copy outlives its journal only when the journal was never
    // written whole; journals are made before and removed after them.
    for (const std::string& name : withTemporaries) {
        std::string journalName;
        IsTemporaryName(name, journalName);
        if (!folder.Exists(journalName)) {
            folder.DeleteFile(name);
        }
    }
    return recovered;
}

int RecoverPlacements(const std::string& folderPath) {
    const auto folder = platform::Folder::Open(folderPath);
    return folder ? RecoverPlacements(*folder) : 0;
}
