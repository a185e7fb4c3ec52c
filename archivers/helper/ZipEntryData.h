#pragma once

#include "ZipCentralDirectory.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct inflate_state;

// Reads entries' data from the archive, stored or deflated (ISA-L), and
// checks each against the size and CRC-32 its directory entry gives. Memory
// is fixed, whatever the entry's size: one block of input, one of output and
// the inflate state, and a few blocks more for an entry large enough to be
// written behind its decoding; an archive held in memory is read where it lies.
class ZipEntryData {
public:
    enum class Outcome {
        Whole,   // every byte handed over and checked
        Damaged, // the data is cut, malformed or fails its check (reason says which)
        Stopped, // the writer said stop
    };
    using Writer = std::function<bool(const void* data, std::size_t size)>;

    explicit ZipEntryData(const ArchiveBytes& archive);
    ~ZipEntryData();

    Outcome Decode(const ZipDataEntry& entry, const Writer& write, std::string& reason);

private:
    Outcome Stored(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                   std::string& reason);
    Outcome Deflated(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                     std::string& reason);
    // The next bytes of data at offset, at most left and one block of them,
    // read into into (or the input block): none when the archive ends first.
    const unsigned char* Read(std::uint64_t offset, std::uint64_t left, std::size_t& size,
                              unsigned char* into = nullptr);

    const ArchiveBytes& archive_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
    std::unique_ptr<inflate_state> state_;
};
