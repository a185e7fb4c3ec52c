#pragma once

#include "ArchiveBytes.h"
#include "DecodeSink.h"
#include "LzhEntryDecode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An entry of an LZH archive: what the sink is told and where its data lies,
// in few bytes (an archive may list a million entries): one copy of the name,
// a link's target only for a link, the declared size in data.length.
struct LzhListedEntry {
    std::string rawName;
    std::unique_ptr<std::string> linkTarget;
    std::int64_t mtime = 0;
    LzhDataEntry data;
    std::uint16_t mode = 0;
    std::uint8_t kind = 0;     // EntryKind
    std::uint8_t encoding = 0; // NameEncoding
    bool mac = false;          // stored by MacLHA: a MacBinary header may lead its data

    EntryKind Kind() const { return static_cast<EntryKind>(kind); }
    // What the sink is told.
    EntryInfo Info() const;
    void Keep(EntryInfo info);
};

enum class LzhListing {
    Listed,    // every entry listed; each one's data can be decoded on its own
    Refused,   // readers would write different files: the archive fails (reason)
    Elsewhere, // for the whole-archive decoders, which report what is wrong
};

// Reads every header of the archive, skipping the data: each header gives
// its data's compressed length, so the next one is found without decoding.
// Refused when readers could disagree on what the archive holds: a folder
// entry with data, a name stored twice in one header with differing copies,
// a name stored in two entries whose data differ (readers keep the first or
// the last), a header after which liblhasa cannot go on, or anything but
// padding after the end byte. Listed when, besides, the archive is whole,
// every file's method is one LzhEntryDecoder decodes and there are at most
// limit entries; else Elsewhere, and nothing listed.
LzhListing ListLzhEntries(const ArchiveBytes& file, std::uint64_t limit,
                          std::vector<LzhListedEntry>& entries, std::string& reason);
