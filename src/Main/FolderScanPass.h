#pragma once

#include "Main/ScanFilter.h"
#include "platform/FolderStamp.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TTargetList;

// The scan's timing: the first look comes this long after watching starts,
// each further one this long after the previous one ended.
constexpr int FirstScanInterval = 2000;
constexpr int ScanInterval = 1000;

// True when the folder is there to be scanned.
bool TargetFolderExists(const std::string& folder);

// One look at the target folder, shared by the window's timer and the
// headless watcher: lists what lies directly in the folder (never what is in
// its subfolders) and appends every file whose extension the kinds caption
// accepts and that is not listed yet, as waiting. A folder that is not there
// gives nothing. The filter it keeps only saves work between looks.
//
// A look whose folder provably did not change since the last listing (the
// same folder with the same times, long enough after that listing began that
// a change since would have moved them) lists nothing again; every
// RelistEvery the folder is listed all the same, for file systems that do not
// keep a folder's times.
class TFolderScan {
public:
    static constexpr std::chrono::seconds RelistEvery{10};

    // Returns how many entries it appended; beforeFirstAppend, when given,
    // runs once before the first of them.
    int Run(const std::string& folder, const std::string& kindsCaption, TTargetList& targets,
            const std::function<void()>& beforeFirstAppend = nullptr);

private:
    struct TListing {
        platform::FolderStamp stamp;
        std::string folder;
        std::string kindsCaption;
        const TTargetList* targets;
        int count; // the list's length after the listing
        std::int64_t wallStartNs;
        std::chrono::steady_clock::time_point startedAt;
    };

    bool Unchanged(const platform::FolderStamp& stamp, const std::string& folder,
                   const std::string& kindsCaption, const TTargetList& targets) const;

    void DirFound(const std::string& path, int depth, bool& skip, bool& stop);
    void FileFound(const std::string& path, int depth, bool& stop);

    TKindsFilter FKindsFilter;
    const std::string* FKindsCaption = nullptr;
    TTargetList* FTargets = nullptr;
    const std::function<void()>* FBeforeFirstAppend = nullptr;
    int FAppended = 0;
    std::optional<TListing> FListing;
};
