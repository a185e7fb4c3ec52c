#pragma once

#include "../UniqueFd.h"
#include "DecodeSink.h"
#include "DestinationTree.h"
#include "FreeSpaceGuard.h"
#include "UnpackTally.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// The sink every decoder writes through: regular files and folders below the
// destination, nothing else (links, devices, pipes and names leading outside
// are counted and skipped); permission bits kept without set-user-id,
// set-group-id or sticky and always owner-writable; times restored; writing
// stops before the destination's free space falls below the reserve.
class FileSink final : public DecodeSink {
public:
    explicit FileSink(std::uint64_t freeReserveBytes);

    // Opens the destination folder, creating it when missing; false (and
    // Failed()) when it cannot be opened.
    bool Open(const std::string& destination);

    bool BeginEntry(const EntryInfo& entry) override;
    bool WriteData(const void* data, std::size_t size) override;
    bool EndEntry() override;
    void Fail(const std::string& message) override;
    bool Failed() const override { return failed_; }

    // Gives folders their stored modes and times, once every file is in place.
    void Finish();
    // The success report, or the Error that stopped the run.
    std::string Report() const;

private:
    struct FolderStamp {
        std::vector<std::string> components;
        mode_t mode;
        std::time_t mtime;
    };
    struct OpenFile {
        UniqueFd fd;
        int folderFd = -1; // owned by tree_, valid while the file is open
        std::string name;
        std::string display;
        mode_t mode = 0;
        std::time_t mtime = 0;
    };

    bool BeginFolder(std::vector<std::string> components, const EntryInfo& entry);
    bool BeginFile(const std::vector<std::string>& components, const std::string& display,
                   const EntryInfo& entry);
    bool FailEntry(const std::string& display, const std::string& message);
    std::string NoSpaceMessage() const;

    std::uint64_t freeReserve_;
    mode_t umask_;
    DestinationTree tree_;
    std::unique_ptr<FreeSpaceGuard> space_;
    UnpackTally tally_;
    std::unique_ptr<OpenFile> file_;
    std::vector<FolderStamp> folders_;
    bool failed_ = false;
    std::string failure_;
};
