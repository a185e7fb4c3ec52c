#pragma once

#include "platform/Folder.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A private scratch folder for one extraction: made new beside the archive as
// .autounpack-scratch.<random> (on its file system, so that the files move
// into place by rename and the archive needs no room elsewhere), else under
// the temporary folder as <executable>.<random>; with a marker file inside that names the
// folder itself (so that the program, and only the program, knows it for
// one of its own, whatever it is called), held locked for its whole life (so
// that a later start can tell a folder left by a killed run from one in
// use), and removed with everything in it when it goes, however deep. The
// files are unpacked into a folder inside it, beside the marker.
class ScratchFolder {
public:
    // Unpack: the archiver reaches it through its handle. SetAsideOnly: only a
    // placement sets files aside in it (never under the temporary folder).
    enum class Use { Unpack, SetAsideOnly };
    // In beside when given and possible, else under the temporary folder.
    explicit ScratchFolder(const platform::Folder* beside = nullptr, Use use = Use::Unpack);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Where to unpack; ends in '/'; empty when not made. Beside the archive,
    // a path through the folder's handle: whoever writes the archive's folder
    // may move the scratch folder or put a link in its place, and the
    // unpacking must still land in this one.
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    const platform::Folder& folder() const { return *files_; }
    // The scratch folder itself, locked and nobody else's to write, and its
    // name in the folder it was made in: a placement sets aside there what it
    // deletes or takes back.
    const platform::Folder& root() const { return *folder_; }
    const std::string& name() const { return name_; }

    // Whether it lies in beside, made there and still under its name: then
    // it can serve another archive of that folder once emptied.
    bool LiesIn(const platform::Folder& beside) const;
    // Moves everything unpacked into it out of the way, keeping the folder,
    // for ClearAsideMeanwhile to remove; false when anything stays.
    bool SetAside();
    // Removes what was set aside on a thread of its own while the caller
    // unpacks the next archive: removing a folder waits for the disk (most of
    // a millisecond where freed blocks are discarded). Done when the result
    // is joined or goes; nothing to join when nothing was set aside.
    std::jthread ClearAsideMeanwhile();

private:
    bool Make(platform::Folder parent, const std::string& name, const std::string& path);
    void MakeBeside(const platform::Folder& beside, Use use);
    void MakeInTemporaryFolder();

    std::string path_;
    std::string name_;
    std::string reason_;
    std::optional<platform::Folder> parent_;
    std::optional<platform::Folder> folder_; // the scratch folder, held locked
    std::optional<platform::Folder> files_;
    std::optional<platform::Folder> aside_; // made when first needed
    unsigned long setAside_ = 0;            // entries moved aside so far
    bool asidePending_ = false;             // set aside and not yet removed
};

// The scratch folder of a step whose files were all placed, kept for the next
// archive of the same folder: making a folder, marking it and removing it
// again were a tenth of a small archive's step. It is kept locked, so a kill
// leaves it to the sweep like any other, and emptied when taken again: the
// folders its files came out of are set aside then, and removed while the
// next archive is unpacked.
class KeptScratch {
public:
    // The kept folder, emptied, when it lies in beside; one lying elsewhere
    // or that cannot be emptied goes.
    std::shared_ptr<ScratchFolder> Take(const platform::Folder& beside);
    // Keeps scratch as its files left it.
    void Keep(std::shared_ptr<ScratchFolder> scratch);
    // The kept folder goes: nothing waits to be unpacked.
    void Release() { kept_.reset(); }

private:
    // Shared with the placements still setting aside in it.
    std::shared_ptr<ScratchFolder> kept_;
};

// The prefix of this program's scratch folders: the executable's file name
// without its extension, and a dot.
std::string ScratchPrefix();

// Removes every scratch folder of this user's under the temporary folder,
// made by this program or by its other front end, that no running copy
// holds: each known by its marker, never by its name. Returns how many went.
int RemoveOrphanScratchFolders();
// Whether folder, judged on its handle, is this user's and mode 0700.
bool IsOwnPrivateFolder(const platform::Folder& folder);
// Whether name is one a scratch folder beside an archive is given.
bool IsScratchFolderName(const std::string& name);
// The same for the scratch folders among names in folder (an archive's).
int RemoveOrphanScratchFolders(const platform::Folder& folder,
                               const std::vector<std::string>& names);
