#pragma once

#include "platform/Folder.h"

#include <functional>
#include <string>
#include <vector>

// Handlers of WalkTree. Both flags are false on entry.
using TDirFoundEvent =
    std::function<void(const std::string& path, int depth, bool& skip, bool& stop)>;
using TFileFoundEvent = std::function<void(const std::string& path, int depth, bool& stop)>;

// The system's temporary folder, ending in '/'.
std::string GetTempDir();
// The walks below go down by folder handles, a few open at a time however deep
// the tree, so a path of any length is reached; none skips a folder it cannot
// open or read: it ends there and says so.

// Visits a tree depth-first; false when a handler asked to stop. Links are
// reported as files and never followed. complete, when given, is set false
// when a folder could not be opened or read.
bool WalkTree(const std::string& folder, int depth, const TFileFoundEvent& onFile,
              const TDirFoundEvent& onDir, bool* complete = nullptr);
// Removes a folder with everything in it, the folder itself included. Never
// follows a link; what cannot go stays and the rest goes on. False when
// anything stays.
bool DeleteTree(const std::string& folder);
// The same for the entry name of an open folder.
bool DeleteTreeBelow(const platform::Folder& parent, const std::string& name);
// Appends the full path of every file below folder, in walk order; false when
// a folder could not be opened or read (the list is then incomplete).
bool ListFiles(const std::string& folder, std::vector<std::string>& list);
