/*
 * Settles interrupted placements, then clears leftover scratch folders.
 */
#include "Main/CrashRecovery.h"

#include "Main/PlacementRecovery.h"
#include "Main/ScratchFolder.h"

void RecoverAfterCrash(const std::string& watchedFolder) {
    if (!watchedFolder.empty()) {
        RecoverPlacements(watchedFolder);
    }
    // Comes last: a placement sets files aside in its scratch folder.
    RemoveOrphanScratchFolders();
}
