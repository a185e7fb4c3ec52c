#pragma once

#include "platform/Folder.h"

#include <optional>
#include <string>

// A private scratch folder for one extraction: made new under the temporary
// folder as <executable>.<random>, with a marker file inside that names the
// folder itself (so that the program, and only the program, knows it for
// one of its own, whatever it is called), held locked for its whole life (so
// that a later start can tell a folder left by a killed run from one in
// use), and removed with everything in it when it goes, however deep. The
// files are unpacked into a folder inside it, beside the marker.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Where to unpack; ends in '/'; empty when not made.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    const platform::Folder& folder() const { return *files_; }

private:
    bool Make(const std::string& parent);

    std::string path_;
    std::string name_;
    std::string reason_;
    std::optional<platform::Folder> parent_;
    std::optional<platform::Folder> folder_; // the scratch folder, held locked
    std::optional<platform::Folder> files_;
};

// The prefix of this program's scratch folders: the executable's file name
// without its extension, and a dot.
std::string ScratchPrefix();

// Removes every scratch folder of this user's under the temporary folder,
// made by this program or by its other front end, that no running copy
// holds: each known by its marker, never by its name. Returns how many went.
int RemoveOrphanScratchFolders();
