#pragma once

#include "DecodeSink.h"
#include "ZipCentralDirectory.h"

#include <vector>

// An entry as libarchive lists it, in its order (by local header offset).
struct ZipListedEntry {
    EntryInfo info;
    bool named = true;      // libarchive could give its name
    bool encrypted = false; // libarchive says its data is encrypted
};

// What the fast decoder does with each entry of a zip archive: libarchive's
// listing (names, kinds, modes, times) joined with where the data lies.
struct ZipPlan {
    struct Entry {
        EntryInfo info;
        long data = -1; // index into ZipPlan::data for a file to decode, else -1
        // A file stored again later under the same name: checked, never written.
        bool superseded = false;
    };
    std::vector<Entry> entries;
    std::vector<ZipDataEntry> data;
    // Names meet (a file where a folder goes, a name stored twice that is not
    // a file both times, a file whose name is empty once cleaned): the outcome
    // then depends on the order, so the entries are decoded one after the
    // other in it.
    bool inOrder = false;
};

// False when the two listings disagree or an entry needs what only
// libarchive decodes (encryption, a method other than stored or deflate):
// then libarchive decodes the whole archive.
// Names meet as they do under policy.
bool MakeZipPlan(std::vector<ZipListedEntry> listed, std::vector<ZipDataEntry> data, ZipPlan& plan,
                 NamePolicy policy = kHostNamePolicy);
