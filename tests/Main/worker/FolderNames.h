#pragma once

#include "TempDir.h"

#include <set>
#include <string>

// Points TMPDIR, where scratch folders go, at a folder of the test's for
// the object's life.
class TmpDirOverride {
public:
    explicit TmpDirOverride(const std::string& folder);
    ~TmpDirOverride();
    TmpDirOverride(const TmpDirOverride&) = delete;
    TmpDirOverride& operator=(const TmpDirOverride&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

// The program's scratch folders beside the archives in folder.
std::set<std::string> ScratchFoldersIn(const std::string& folder);
