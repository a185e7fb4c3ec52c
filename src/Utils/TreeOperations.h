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
// Visits a tree depth-first; false when a handler asked to stop. Links are
// reported as files and never followed.
bool WalkTree(const std::string& folder, int depth, const TFileFoundEvent& onFile,
              const TDirFoundEvent& onDir);
// Removes a folder with everything in it, the folder itself included. Never
// follows a link; errors are ignored.
void DeleteTree(const std::string& folder);
// The same for the entry name of an open folder; the path to it may be of any
// length.
void DeleteTreeBelow(const platform::Folder& parent, const std::string& name);
// Appends the full path of every file below folder, in walk order; folders
// are opened one by one by handle, so a path of any length is listed.
void ListFiles(const std::string& folder, std::vector<std::string>& list);
