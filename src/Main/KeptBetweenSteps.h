#pragma once

#include "Main/FolderListing.h"
#include "Main/ScratchFolder.h"

// What a worker keeps from one archive's step for the next in the same
// folder, all let go once nothing more is unpacked there.
struct KeptBetweenSteps {
    KeptScratch scratch;
    FolderListing listing;

    void Release() {
        scratch.Release();
        listing.Forget();
    }
};
