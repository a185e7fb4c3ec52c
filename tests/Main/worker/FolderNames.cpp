#include "FolderNames.h"

#include <cstdlib>
#include <filesystem>

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TmpDirOverride::TmpDirOverride(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) {
        had_ = true;
        old_ = old;
    }
    setenv("TMPDIR", folder.c_str(), 1);
}

TmpDirOverride::~TmpDirOverride() {
    if (had_) {
        setenv("TMPDIR", old_.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}
