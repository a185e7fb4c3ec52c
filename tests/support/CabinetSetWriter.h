#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes a cabinet set (no tool at hand splits one). Every file is a folder
// of its own, made of 32 KiB data blocks; the blocks are shared out evenly
// over the parts and the block at each boundary is split between the two,
// so that the file it belongs to is listed in both parts as continued (to
// the next, from the previous, or both). Stored or MSZIP; no checksums.
struct CabinetSetFile {
    std::string name; // as stored, '\\' between folders
    std::string content;
};

struct CabinetSetLayout {
    bool mszip = false;
    std::size_t headerReserve = 0; // reserved bytes in every header (0: none)
    unsigned short setId = 0x1234;
    // The names the headers give for the parts; empty: the parts' own names.
    std::vector<std::string> storedNames;
};

// Writes one part per path, in set order. Fails the test when the files do
// not fill at least one block per part or a part cannot be written.
void WriteCabinetSet(const std::vector<std::string>& partPaths,
                     const std::vector<CabinetSetFile>& files, const CabinetSetLayout& layout = {});
