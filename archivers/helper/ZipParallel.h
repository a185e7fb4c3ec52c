#pragma once

#include "ArchiveBytes.h"
#include "DecodeSink.h"
#include "ZipEntryPlan.h"

#include <string>

// Decodes a planned zip archive: folders, links and other entries first, in
// order, then the files on up to `threads` threads (one entry per thread at a
// time), each thread reading the archive for itself and writing through a
// sink of its own that shares the destination and its
// reserve. An entry whose data is damaged fails the archive; the others are
// still written, so that the files, the report and the verdict do not depend
// on the number of threads. When the sink itself fails (no space, something
// in the way), every thread stops. The failure reported is the one of the
// first entry in the archive's order.
bool DecodeZipPlan(const ArchiveBytes& archive, const ZipPlan& plan, DecodeSink& sink,
                   unsigned threads);

// How many threads to decode on, at most 8: the variable's value when set, else one per
// processor this process may run on.
unsigned ZipDecodeThreads();
