#pragma once

#include "ZipCentralDirectory.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct inflate_state;

// Reads entries' data through one handle on the archive of its own, stored
// or deflated (ISA-L), and checks each against the size and CRC-32 its
// directory entry gives. Memory is fixed, whatever the entry's size: one
// block of input, one of output and the inflate state.
class ZipEntryData {
public:
    enum class Outcome {
        Whole,   // every byte handed over and checked
        Damaged, // the data is cut, malformed or fails its check (reason says which)
        Stopped, // the writer said stop
    };
    using Writer = std::function<bool(const void* data, std::size_t size)>;

    // fd: a handle of this reader's own (pread only, so it may be shared).
    ZipEntryData(int fd, std::uint64_t fileSize);
    ~ZipEntryData();

    Outcome Decode(const ZipDataEntry& entry, const Writer& write, std::string& reason);

private:
    Outcome Stored(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                   std::string& reason);
    Outcome Deflated(const ZipDataEntry& entry, std::uint64_t offset, const Writer& write,
                     std::string& reason);
    std::size_t Read(std::uint64_t offset, std::uint64_t left);

    int fd_;
    std::uint64_t fileSize_;
    std::vector<unsigned char> in_;
    std::vector<unsigned char> out_;
    std::unique_ptr<inflate_state> state_;
};
