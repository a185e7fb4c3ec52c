#pragma once

#include "platform/Folder.h"

#include <string>

// Finishes or takes back every placement that a killed or crashed run left
// in folder (see docs/placement.md): when its archive is still there, every
// file the journal names is taken back and the archive is unpacked again
// later; when the archive is gone, the placement had passed its last step
// and its files stay. Journals that a live copy of the program holds are
// left alone. Returns how many interrupted placements were dealt with.
int RecoverPlacements(const platform::Folder& folder);
int RecoverPlacements(const std::string& folderPath);
