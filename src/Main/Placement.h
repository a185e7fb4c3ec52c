#pragma once

#include "Main/FileNameText.h"
#include "Main/PlacementJournal.h"
#include "platform/Folder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Where each unpacked file goes: beside its archive, under a flattened name
// that carries its path inside the archive.

// The longest a file name may be on Linux file systems, in bytes.
constexpr std::size_t MaxFileNameBytes = 255;

// For every found file (each beginning with scratchFolder, which ends in '/'),
// the full path it is moved to: the archive's path with its extension replaced
// by "_", then the path relative to the scratch folder with every '/' replaced
// by "_"; shortened to fit a file name; where that is taken, a hexadecimal
// counter before its extension. A name is taken when a non-folder of that name
// lies beside the archive or an earlier file was given it, compared without
// case. All names are chosen before any file moves.
std::vector<std::string> ChooseNewNames(const std::string& archivePath,
                                        const std::string& scratchFolder,
                                        const std::vector<std::string>& found);

// Moves the unpacked files beside their archive, all or nothing, also across
// a crash: a journal beside the archive names every file before the first
// moves, and stays until the archive is gone (or, when it is kept, until
// every file is on the disk). Everything works on the folders' handles.
class Placement {
public:
    // Tests make a move fail on purpose; given the position, true fails it.
    using Fault = std::function<bool(std::size_t index)>;

    // For a cabinet set, archiveName is its first part and setParts lists
    // every part: the journal names them all, and the commit deletes every
    // part marked consumed.
    Placement(const platform::Folder& archiveFolder, std::string archiveName,
              std::vector<JournalPart> setParts = {});
    ~Placement(); // takes back whatever is placed unless finished
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;

    // Moves found[i] (each beginning with scratchPath, the path of scratch
    // with its trailing '/') to newNames[i] (in the archive's folder), in
    // order. When one cannot be placed, or the archive's disk would fall
    // below its free-space reserve, every file placed so far is taken back
    // and errorLine says which file could not be placed and why.
    bool Place(const platform::Folder& scratch, const std::string& scratchPath,
               const std::vector<std::string>& found, const std::vector<std::string>& newNames,
               std::string& errorLine, const Fault& fault = {});
    // Takes every placed file back.
    void TakeBack();
    // Makes the placed files lasting, deletes the archive when deleteArchive
    // (the point after which a crash keeps the files) and ends the journal.
    // Of a set, the consumed parts are deleted, the first one first.
    void Finish(bool deleteArchive);

private:
    bool WriteJournal(const platform::Folder& scratch, const std::string& scratchPath,
                      const std::vector<std::string>& found,
                      const std::vector<std::string>& newNames, std::string& errorLine);
    void EndJournal();
    // Whether copying name from source across file systems keeps the reserve.
    bool KeepsCopyReserve(const platform::Folder* source, const std::string& name,
                          std::string& reason) const;

    const platform::Folder& folder_;
    std::string archiveName_;
    std::vector<JournalPart> setParts_;
    std::string journalName_;
    platform::UniqueFd journal_; // locked for the placement's life
    std::vector<std::string> placed_;
};

// The bytes a file system keeps free for others; the same reserve as the
// archiver modules keep while unpacking, and one inode per 16 KiB of it.
std::uint64_t FreeReserveBytes();
std::uint64_t FreeReserveInodes();
