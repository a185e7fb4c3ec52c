#pragma once

#include "../os/FileReading.h"
#include "RawBytes.h"

#include <mspack.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct inflate_state;

// A cabinet's folders as stored: where each one's data blocks start, how
// many there are, how they are compressed, and which files (by their place
// in libmspack's file list) lie in it, in the order of their offsets.
struct CabFolderLayout {
    struct Folder {
        std::uint64_t offset = 0;
        unsigned blocks = 0;
        unsigned method = 0; // MSCAB_COMP_NONE or MSCAB_COMP_MSZIP
        std::vector<std::size_t> files;
    };
    unsigned blockReserve = 0; // bytes each data block's header reserves
    std::vector<Folder> folders;
};

// Reads the header and folder table of the single cabinet open on fd and
// joins them with libmspack's listing. False when the cabinet is not one this
// reader vouches for: part of a set, a folder that is neither stored nor
// MSZIP, a listing that disagrees, files that overlap in their folder.
bool ReadCabFolderLayout(NativeHandle fd, std::uint64_t fileSize, const mscabd_folder* folders,
                         const std::vector<const mscabd_file*>& files, CabFolderLayout& layout);

// Reads one folder's data after the other, block by block: each block's
// checksum is checked, MSZIP blocks are inflated by ISA-L with the 32 KiB
// before them as history, stored blocks handed over from where they were
// read. The blocks are read ahead in large pieces, so a block costs in
// proportion to its size. Memory is fixed: the read-ahead, the history and
// one block out. One reader per thread.
class CabFolderReader {
public:
    enum class Outcome { Whole, Damaged, Stopped };
    using Writer = std::function<bool(const void* data, std::size_t size)>;

    CabFolderReader(NativeHandle fd, std::uint64_t fileSize, unsigned blockReserve);
    ~CabFolderReader();
    CabFolderReader(const CabFolderReader&) = delete;
    CabFolderReader& operator=(const CabFolderReader&) = delete;

    void Start(const CabFolderLayout::Folder& folder);
    // Hands over the folder's data from `at` (not before what was handed
    // over last) for length bytes; what lies between is decoded and dropped.
    Outcome Read(std::uint64_t at, std::uint64_t length, const Writer& write, std::string& reason);

private:
    bool NextBlock(std::string& reason);
    // The size bytes at offset, read ahead; nullptr when the file ends first.
    const unsigned char* Fetch(std::uint64_t offset, std::size_t size);

    NativeHandle fd_;
    std::uint64_t fileSize_;
    unsigned blockReserve_;
    RawBytes input_;
    std::uint64_t inputStart_ = 0; // file offset of input_'s first byte
    std::size_t inputLength_ = 0;
    const unsigned char* block_ = nullptr; // the current block's output
    std::vector<unsigned char> window_;    // history, then the current block
    std::unique_ptr<inflate_state> state_;
    unsigned method_ = 0;
    std::uint64_t next_ = 0; // file offset of the next block's header
    unsigned blocksLeft_ = 0;
    std::size_t history_ = 0;    // history bytes before the block
    std::size_t blockSize_ = 0;  // bytes of the current block
    std::size_t used_ = 0;       // of those, handed over or dropped
    std::uint64_t position_ = 0; // folder offset of the current block's next byte
};
