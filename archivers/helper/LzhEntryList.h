#pragma once

#include "ArchiveBytes.h"
#include "DecodeSink.h"
#include "LzhEntryDecode.h"
#include "MacBinary.h"

#include <cstdint>
#include <optional>
#include <vector>

// An entry of an LZH archive: what the sink is told and where its data lies.
struct LzhListedEntry {
    EntryInfo info;
    LzhDataEntry data;
    std::optional<MacLhaEntry> mac; // stored by MacLHA
};

// Reads every header of the archive, skipping the data: each header gives
// its data's compressed length, so the next one is found without decoding.
// False, and nothing listed, unless every header reads, the archive ends
// cleanly, every file's method is one LzhEntryDecoder decodes and there are
// at most limit entries: the archive then goes to the whole-archive decoders,
// which report what is wrong where they meet it.
bool ListLzhEntries(const ArchiveBytes& file, std::uint64_t limit,
                    std::vector<LzhListedEntry>& entries);
