#pragma once

#include "DecodeSink.h"

#include <vector>

// Which entries may be written on several threads: an entry stored again
// later under the same name is never written (superseded), and when names
// meet in a way only the order settles (a file where a folder goes, a name
// stored twice that is not a file both times) everything must go in order.
// The rules are the zip decoder's, so that every kind behaves alike.
struct EntryOrder {
    std::vector<bool> superseded;
    bool inOrder = false;
};

EntryOrder OrderOfEntries(const std::vector<EntryInfo>& entries,
                          NamePolicy policy = kHostNamePolicy);
