#pragma once

#include "DecodeSink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Writes the entries of an archive whose data can be decoded independently
// in parts (an LZH archive's entries, a cabinet's folders) on several threads.

enum class EntryStep {
    Done,
    EntryFailed, // the entry's data is damaged: the sink failed naming it; the others go on
    SinkFailed,  // the writing itself failed: every thread stops
};

// What one thread writes entries with.
class EntryWriter {
public:
    virtual ~EntryWriter() = default;
    // Begins entry index in sink, hands over its data and ends it.
    virtual EntryStep Write(std::size_t index, DecodeSink& sink) = 0;
};

struct ParallelEntryPlan {
    // Written first, in this order, on one thread: folders and links, or
    // every entry when the outcome depends on the order.
    std::vector<std::size_t> inOrder;
    // Then each unit on some thread, its entries in order; a unit stops at
    // its first damaged entry.
    std::vector<std::vector<std::size_t>> units;
    // What the units' files declare, in all (an unknown size counts as
    // large): fewer than 16 files under 1 MiB go on one thread unless a
    // thread count is set, for starting threads (each with a stack and an
    // allocator arena of its own) then costs more than they save. Declared
    // sizes can lie; the thread count changes only the speed.
    std::uint64_t declaredBytes = 0;
    void Declare(const EntryInfo& info);
};

// Runs the plan on up to threads threads, each with a writer of its own and
// a sink of its own sharing the destination and its reserve. A damaged entry
// does not stop the other units; the failure reported is that of the first
// entry in the archive's order (entries are numbered in it), so that files,
// report and verdict do not depend on the number of threads.
bool WriteEntriesInParallel(const ParallelEntryPlan& plan,
                            const std::function<std::unique_ptr<EntryWriter>()>& makeWriter,
                            DecodeSink& sink, unsigned threads);
