#pragma once

#include "platform/Folder.h"

#include <optional>
#include <string>

// A private scratch folder for one extraction: made new under the temporary
// folder as <executable>.<random>, held locked for its whole life (so that
// a later start can tell a folder left by a killed run from one in use), and
// removed with everything in it when it goes, however deep.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; } // ends in '/'; empty when not made
    const std::string& reason() const { return reason_; }
    const platform::Folder& folder() const { return *folder_; }

private:
    std::string path_;
    std::string name_;
    std::string reason_;
    std::optional<platform::Folder> parent_;
    std::optional<platform::Folder> folder_;
};

// The prefix of this program's scratch folders: the executable's file name
// without its extension, and a dot.
std::string ScratchPrefix();

// Removes every scratch folder of this program under the temporary folder
// that no running copy holds. Returns how many went.
int RemoveOrphanScratchFolders();
