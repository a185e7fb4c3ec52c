#pragma once

#include "platform/DirectoryEnumeration.h"
#include "platform/Folder.h"

#include <string>
#include <vector>

// Finishes or takes back every placement that a killed or crashed run left
// in folder (see docs/placement.md): a journal not marked committed is taken
// back, file by file where each is still the file placed, and the archive
// is unpacked again later; a committed one keeps its files and deletes the
// archive it recorded if that is still there. Only this user's own journals,
// signed with this user's key and naming plain names of this folder, are
// acted on; any other is left as it is, with a line in the run log. Journals
// that a live copy of the program holds are left alone. Returns how many
// interrupted placements were dealt with; finished, when given, gets the
// name of every archive whose placement was finished.
// listing, when given, is what the caller has just read of folder, so that
// the folder is not read a second time for it. unfinished, when given, gets
// the name of every archive whose journal stays because something it set
// aside could not yet be deleted or put back: its files must not be placed
// again meanwhile. Names shaped like journals that are none of ours are
// judged by their metadata where that tells, once while unchanged, and the
// run log gets one line with their count once per run.
int RecoverPlacements(const platform::Folder& folder, const std::string& folderPath,
                      std::vector<std::string>* finished = nullptr,
                      const std::vector<platform::DirectoryEntry>* listing = nullptr,
                      std::vector<std::string>* unfinished = nullptr);
int RecoverPlacements(const std::string& folderPath, std::vector<std::string>* finished = nullptr);
