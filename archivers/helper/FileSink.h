#pragma once

#include "../UniqueFd.h"
#include "DecodeSink.h"
#include "DestinationTree.h"
#include "EntryName.h"
#include "FreeSpaceGuard.h"
#include "TakenNames.h"
#include "UnpackTally.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <unordered_set>
#include <vector>

// What one unpacking may take: reserves its destination's file system keeps
// and the number of entries an archive may hold.
struct SinkLimits {
    std::uint64_t reserveBytes = 0;
    std::uint64_t reserveInodes = 0;
    std::uint64_t maxEntries = 0;
};

// The sink every decoder writes through: regular files and folders below the
// destination, nothing else. A link becomes a file holding its target text;
// a device, pipe or socket, or a name empty once cleaned, fails the run, so
// that a success means every entry was written. Permission bits kept without
// set-user-id, set-group-id or sticky and always owner-writable; times
// restored; writing stops before the destination's free blocks or inodes fall
// below their reserve, and at the entry limit.
// Names follow policy (NamePolicy.h), the host's unless a test asks for another.
class FileSink final : public DecodeSink {
public:
    explicit FileSink(const SinkLimits& limits, NamePolicy policy = kHostNamePolicy);

    // Opens the destination folder, creating it when missing; false (and
    // Failed()) when it cannot be opened.
    bool Open(const std::string& destination);

    bool BeginEntry(const EntryInfo& entry) override;
    bool WriteData(const void* data, std::size_t size) override;
    bool WritePieces(const iovec* pieces, std::size_t count) override;
    bool EndEntry() override;
    void Fail(const std::string& message) override;
    bool Failed() const override { return failed_; }
    std::unique_ptr<DecodeSink> ForAnotherThread() override;
    void Absorb(DecodeSink& part) override;
    NamePolicy Policy() const override { return names_.Policy(); }

    // Gives folders their stored modes and times, once every file is in place.
    void Finish();
    // The success report, or the Error that stopped the run.
    std::string Report() const;

private:
    FileSink(const SinkLimits& limits, NamePolicy policy, mode_t mask);

    struct FolderStamp {
        std::vector<std::string> components;
        mode_t mode;
        std::time_t mtime;
    };
    // The entry being written: everything the sink knows of it.
    struct OpenFile {
        UniqueFd fd;
        std::size_t key = 0; // the path's key in written_
        int folderFd = -1;   // owned by tree_, valid while the file is open
        std::string name;
        std::string display;
        mode_t mode = 0;
        std::time_t mtime = 0;
        std::uint64_t written = 0;
        bool link = false;
        bool modeSet = false; // created with its final mode
    };

    bool BeginFolder(std::vector<std::string> components, const std::string& display,
                     const EntryInfo& entry);
    bool BeginFile(EntryPath& path, TakenNames::Given given, const EntryInfo& entry);
    bool WriteLink(EntryPath& path, const TakenNames::Given& given, const EntryInfo& entry);
    int OpenFolder(const std::vector<std::string>& components, std::size_t count,
                   const std::string& display, const char* what);
    bool FailEntry(const std::string& display, const std::string& message);
    std::string NoSpaceMessage() const;

    SinkLimits limits_;
    mode_t umask_;
    DestinationTree tree_;
    std::shared_ptr<FreeSpaceGuard> space_; // shared with the sinks of other threads
    UnpackTally tally_;
    std::uint64_t entries_ = 0;
    std::unique_ptr<OpenFile> file_;
    std::vector<FolderStamp> folders_;
    unsigned long long foldersAbsorbed_ = 0; // created by the sinks of other threads
    // The files written so far, and of those the ones holding a link's
    // target, keyed by a hash of their path: an entry stored twice is counted
    // once, a file that was there before is not counted at all.
    std::unordered_set<std::size_t> written_;
    std::unordered_set<std::size_t> linkFiles_;
    TakenNames names_;
    bool failed_ = false;
    std::string failure_;
};
