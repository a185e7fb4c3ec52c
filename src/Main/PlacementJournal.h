#pragma once

#include "platform/FileStamp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What a placement under way writes beside its archive before it moves the
// first file, so that whatever a crash leaves can be taken back or finished
// at the next start. The journal and the temporary copies are hidden files
// in the archive's folder: they move with the folder when it is renamed.

// Every journal's name is this prefix and JournalTokenLength letters or
// digits. In the journal's private folder (asideFolder below), a copy across
// file systems is written under the journal's name, "." and its position, a
// placed file taken back is set aside under the same name, and the archive
// under the journal's name and ArchiveAsideSuffix just before it is deleted
// (each other part of a cabinet set under PartAsideName).
inline constexpr const char* JournalPrefix = ".autounpack-placement.";
inline constexpr std::size_t JournalTokenLength = 8;
inline constexpr const char* ArchiveAsideSuffix = ".archive";
// Larger journals are never read: found on disk, they are no journal of ours.
inline constexpr std::size_t MaxJournalBytes = 64 * 1024 * 1024;

struct JournalFile {
    std::string name; // the final name, in the archive's folder
    // The file as placed (a rename keeps all of it): a file under that name
    // with any other stamp is not this placement's.
    platform::FileStamp stamp;
};

// A further part of a cabinet set unpacked as one archive with its first.
struct JournalPart {
    std::string name;      // in the archive's folder
    bool consumed = false; // deleted with the commit (not read-only)
    // As it was claimed: only that file is ever deleted.
    platform::FileStamp stamp;
};

struct PlacementJournal {
    std::string archive; // the archive's (a set's first part's) name in its folder
    platform::FileStamp archiveStamp;
    std::vector<JournalFile> files;
    std::vector<JournalPart> parts = {}; // a set's parts after its first; empty for one file
    // The private folder beside the archive where copies are made and what is
    // deleted or taken back is set aside (under the journal's derived
    // names), and its file id: nobody else can take a name there first.
    std::string asideFolder = {};
    platform::FileId asideId = {};
};

// The journal's text, signed with key (empty: no key could be had).
std::string SerializeJournal(const PlacementJournal& journal, const std::string& key);
// The mark appended once every placed file is on the disk: from then on a
// crash keeps the files, and the archive goes when deleteArchive.
std::string SerializeCommit(const std::string& journalText, bool deleteArchive,
                            const std::string& key);

struct ParsedJournal {
    enum class Form {
        Whole,     // written whole and signed by this user's key
        CutShort,  // the beginning of a journal: a crash while it was written
        Malformed, // not a journal of ours
        Forged,    // well formed, but not signed with this user's key
    };
    Form form = Form::Malformed;
    PlacementJournal journal;
    bool committed = false;
    bool deleteArchive = false;
};
ParsedJournal ParseJournal(const std::string& text, const std::string& key);

// Why the names of a journal are none the program could have written (each
// a plain name in the journal's own folder, every placed one beginning with
// its archive's flattened prefix); empty when they are.
std::string JournalNameProblem(const PlacementJournal& journal);

// The temporary name of the copy at position index of the journal journalName.
std::string TemporaryName(const std::string& journalName, std::size_t index);
// The name the set's part at position index is set aside under before it goes.
std::string PartAsideName(const std::string& journalName, std::size_t index);
// Whether name is a journal's, or a temporary or set-aside name of one
// (journalName then receives the journal it belongs to).
bool IsJournalName(const std::string& name);
bool IsTemporaryName(const std::string& name, std::string& journalName);
