#pragma once

#include "../os/IoSlice.h"
#include "RawBytes.h"
#include "ZipCentralDirectory.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct inflate_state;
class WriteBehind;

// Reads entries' data from the archive, stored or deflated (ISA-L), and
// checks each against the size and CRC-32 its directory entry gives. Memory
// is fixed, whatever the entry's size: one block of input, one of output and
// the inflate state, and a few blocks more for an entry large enough to be
// written behind its decoding; an archive held in memory or mapped is read
// where it lies. The stored blocks a deflate stream begins with (all of them,
// for data that does not compress) are handed to the writer as they lie too,
// with no copy through the inflater's output.
class ZipEntryData {
public:
    enum class Outcome {
        Whole,   // every byte handed over and checked
        Damaged, // the data is cut, malformed or fails its check (reason says which)
        Stopped, // the writer said stop
    };
    // Takes the next pieces of the entry's data, in order; false: stop.
    using Writer = std::function<bool(const iovec* pieces, std::size_t count)>;

    explicit ZipEntryData(const ArchiveBytes& archive);
    ~ZipEntryData();

    Outcome Decode(const ZipDataEntry& entry, const Writer& write, std::string& reason);

private:
    struct Cursor;
    class Output;

    Outcome Stored(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                   std::string& reason);
    Outcome Deflated(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                     std::string& reason);
    // Hands the stream's leading stored blocks to out; false when it failed
    // (outcome says how). Else cursor is at the first block that is not
    // stored, or done once the stream ended with a stored block.
    bool PassStoredBlocks(const ZipDataEntry& entry, Cursor& cursor, Output& out, Outcome& outcome,
                          std::string& reason);
    // Inflates the rest of the stream from the cursor's block on, adding to
    // its output and CRC.
    Outcome Inflate(const ZipDataEntry& entry, Cursor& cursor, WriteBehind* behind,
                    const Writer& write, std::string& reason);
    // The last up to 32 KiB of the output the stored blocks before cursor
    // gave, read again from the archive into history_: the inflater's
    // dictionary, for copies that reach back into them. Its length, or -1
    // when the archive reads differently this time.
    long ReadHistory(const Cursor& cursor);
    // The cursor's next window of input, read into into (or the input block)
    // unless held; false when the archive ends first.
    bool Fetch(Cursor& cursor, unsigned char* into = nullptr);
    // The next bytes of data at offset, at most left and one block of them,
    // read into into (or the input block): none when the archive ends first.
    const unsigned char* Read(std::uint64_t offset, std::uint64_t left, std::size_t& size,
                              unsigned char* into = nullptr);

    const ArchiveBytes& archive_;
    RawBytes in_;
    RawBytes out_;
    std::vector<unsigned char> history_; // taken only when a stream turns from stored blocks
    std::unique_ptr<inflate_state> state_;
};
