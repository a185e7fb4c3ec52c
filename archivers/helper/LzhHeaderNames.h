#pragma once

#include "DecodeSink.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct LzhStoredName {
    std::string name; // folders first, separated by '/' or as stored ('\')
    NameEncoding encoding = NameEncoding::Cp932;
    // The header stores the name more than once (a level-1 base name and a
    // name header, a name header and its UTF-16 twin, a name header twice)
    // and the copies differ: readers pick different ones.
    bool copiesDiffer = false;
};

// An entry's name as the header stores it, read from the raw header bytes
// of header level 0 to 3: the CP932 bytes untouched (no case folding, no
// splitting at a '\' that is the second byte of a CP932 character), or,
// where the header carries a UTF-16 name for the folder or the file, the
// whole name as UTF-8. Empty when the header cannot be walked.
std::optional<LzhStoredName> LzhNameFromHeader(const std::uint8_t* raw, std::size_t size,
                                               int headerLevel);
