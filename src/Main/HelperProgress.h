#pragma once

#include <cstdint>
#include <optional>

// How far the unpack helper has come with the archive in hand.
struct UnpackFigures {
    std::uint64_t written = 0;
    std::uint64_t declared = 0; // what the archive's headers declare; 0 when unknown
};

// Makes the record the unpack helpers tell their progress through and names
// it in the environment they inherit. Once, before any other thread starts;
// without it (or when it cannot be made) nothing is told.
void ShareUnpackProgress();
// Before an archive is unpacked: nothing written yet.
void ClearUnpackProgress();
// Nothing when no record is shared.
std::optional<UnpackFigures> ReadUnpackProgress();
