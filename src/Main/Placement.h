#pragma once

#include "Main/FileNameText.h"
#include "Main/PlacementJournal.h"
#include "Main/ScratchFolder.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/FileStamp.h"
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
// counter before its extension. A name is taken when anything of that name
// (a folder too) lies beside the archive or an earlier file was given it,
// compared without case. All names are chosen before any file moves. besideArchive, when
// given, is what the caller has just read of the archive's folder; else it is
// read here.
std::vector<std::string>
ChooseNewNames(const std::string& archivePath, const std::string& scratchFolder,
               const std::vector<std::string>& found,
               const std::vector<platform::DirectoryEntry>* besideArchive = nullptr);

// Moves the unpacked files beside their archive, all or nothing, also across
// a crash: a journal beside the archive names every file and how it is
// stamped before the first moves, is marked committed once every file is on
// the disk, and stays until the archive is gone. Everything works on the
// folders' handles, and nothing is deleted that is not the file recorded.
class Placement {
public:
    // Tests make a move fail on purpose; given the position, true fails it.
    using Fault = std::function<bool(std::size_t index)>;

    // archiveStamp: the archive as it was claimed and unpacked. For a cabinet
    // set, the archive is its first part and otherParts are the rest, each
    // as claimed: the journal names them all, and the commit deletes every
    // one marked consumed. scratch, when it lies beside the archive, is where
    // the placement sets aside what it deletes or takes back (held until the
    // placement ends); else a private folder is made beside the archive.
    Placement(const platform::Folder& archiveFolder, std::string archiveName,
              const platform::FileStamp& archiveStamp, std::vector<JournalPart> otherParts = {},
              std::shared_ptr<ScratchFolder> scratch = nullptr);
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
    // Takes back every placed file that is still the one placed. Where one
    // could not be taken back, the journal stays for recovery to finish.
    void TakeBack();
    // Writes the placed files to the disk and marks the journal committed
    // (the point after which a crash keeps the files), then deletes the
    // archive when deleteArchive and it is still the file unpacked (and each
    // consumed part of a set that is still the one claimed). When the
    // files cannot be made lasting they are taken back, the archive stays,
    // errorLine says why, and the result is false. flushed: the file system
    // was just flushed for this placement and others at once.
    bool Finish(bool deleteArchive, std::string& errorLine, bool flushed = false);
    // After Finish: a line for the report when the archive (or a part) was to
    // be deleted but another file had taken its name or it had gone; empty
    // otherwise.
    const std::string& note() const { return note_; }

private:
    struct Planned {
        std::string name;          // the final name
        platform::FileStamp stamp; // as it lies there once placed
    };

    bool PlanAndCopy(const platform::Folder& scratch, const std::string& scratchPath,
                     const std::vector<std::string>& found,
                     const std::vector<std::string>& newNames, std::string& errorLine);
    bool WriteJournal(std::string& errorLine);
    void DeleteArchive();
    void DeleteParts();
    // Deletes name when it is still the file stamped so; else a line in the
    // note, what ("The archive ", "The part ") before its name.
    void RemoveClaimed(const std::string& what, const std::string& name,
                       const platform::FileStamp& stamp, const std::string& asideName);
    // The journal goes, unless some deletion or take-back is unfinished: then
    // it stays (unlocked) for recovery to finish.
    void EndJournal();
    bool MakeAsideFolder(std::string& errorLine);
    // Whether copying name from source across file systems keeps the reserve.
    bool KeepsCopyReserve(const platform::Folder* source, const std::string& name,
                          std::string& reason) const;

    const platform::Folder& folder_;
    std::string archiveName_;
    platform::FileStamp archiveStamp_;
    std::vector<JournalPart> otherParts_;
    std::string key_;
    std::string journalName_;
    std::string journalText_;
    platform::UniqueHandle journal_; // locked for the placement's life
    bool copies_ = false;        // across file systems: through temporary copies
    std::vector<Planned> planned_;
    std::size_t copied_ = 0; // temporary copies made, in order
    std::size_t placed_ = 0; // files under their final names, in order
    std::string note_;
    std::shared_ptr<ScratchFolder> aside_; // private, beside the archive
    bool unfinished_ = false;              // a removal failed: the journal stays
};

// The bytes a file system of the given size keeps free for others; the same
// reserve as the archiver modules keep while unpacking, and one inode per
// 16 KiB of it (at most 5 % of its inodes; 0 inodes: no fixed number).
std::uint64_t FreeReserveBytes(std::uint64_t fileSystemBytes);
std::uint64_t FreeReserveInodes(std::uint64_t fileSystemBytes, std::uint64_t fileSystemInodes);
