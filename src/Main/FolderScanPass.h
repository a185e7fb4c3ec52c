#pragma once

#include "Main/ScanFilter.h"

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
class TFolderScan {
public:
    void Run(const std::string& folder, const std::string& kindsCaption, TTargetList& targets);

private:
    void DirFound(const std::string& path, int depth, bool& skip, bool& stop);
    void FileFound(const std::string& path, int depth, bool& stop);

    TKindsFilter FKindsFilter;
    const std::string* FKindsCaption = nullptr;
    TTargetList* FTargets = nullptr;
};
