#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a placement under way writes beside its archive before it moves the
// first file, so that whatever a crash leaves can be taken back or finished
// at the next start. The journal and the temporary copies are hidden files
// in the archive's folder: they move with the folder when it is renamed.

// Every journal's name begins with this; a copy across file systems is
// written under the journal's name followed by "." and its position.
inline constexpr const char* JournalPrefix = ".autounpack-placement.";

struct JournalFile {
    std::string name; // the final name, in the archive's folder
    // The file's modification time, which a move keeps: a file under that
    // name with another time is not this placement's.
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};

// One part of a cabinet set unpacked as one archive.
struct JournalPart {
    std::string name;
    bool consumed = false; // deleted with the commit (not read-only)
    // As it was unpacked: only that file is deleted when a recovery finishes
    // the commit.
    std::uint64_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};

struct PlacementJournal {
    std::string archive; // the archive's name in its folder
    std::vector<JournalFile> files;
    // For a set: every part, the first (archive) too; empty for one file.
    std::vector<JournalPart> setParts;
};

std::string SerializeJournal(const PlacementJournal& journal);
// Nothing when the text is not a whole journal (a crash while it was written).
std::optional<PlacementJournal> ParseJournal(const std::string& text);

// The temporary name of the copy at position index of the journal journalName.
std::string TemporaryName(const std::string& journalName, std::size_t index);
// Whether name is a journal, or a temporary copy (then journalName receives
// the journal it belongs to).
bool IsJournalName(const std::string& name);
bool IsTemporaryName(const std::string& name, std::string& journalName);
