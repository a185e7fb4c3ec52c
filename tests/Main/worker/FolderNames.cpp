/*
 * Points TMPDIR at a test's folder and later puts back its former value, or unsets it if there was
 * none; also picks scratch folders out by their name prefix.
 */
#include "FolderNames.h"

#include <cstdlib>

TmpDirOverride::TmpDirOverride(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) {
        had_ = true;
        // Copied, because setenv may invalidate the pointer getenv returned.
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

std::set<std::string> ScratchFoldersIn(const std::string& folder) {
    std::set<std::string> names;
    for (const std::string& name : NamesIn(folder)) {
        if (name.starts_with(".autounpack-scratch.")) {
            names.insert(name);
        }
    }
    return names;
}
