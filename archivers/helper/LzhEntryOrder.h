#pragma once

#include "EntryOrder.h"
#include "LzhEntryList.h"

#include <vector>

// OrderOfEntries for a listed LZH archive, by the same rules, in a few bytes
// per entry: names are compared by hashes of their cleaned paths, and only
// names stored alike (compared in full) are ever superseded; two paths whose
// hashes meet by chance merely send the archive in order.
EntryOrder OrderOfLzhEntries(const std::vector<LzhListedEntry>& entries,
                             NamePolicy policy = kHostNamePolicy);
