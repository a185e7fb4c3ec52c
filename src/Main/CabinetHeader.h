#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What a cabinet's header says of the set it belongs to.
struct CabinetHeader {
    std::uint16_t setId = 0;
    std::uint16_t index = 0; // its place in the set, from 0
    bool hasPrevious = false;
    bool hasNext = false;
    // The names of the neighbouring parts as stored (DOS names).
    std::string previous;
    std::string next;
};

// The most bytes a header can take: the fixed fields, the reserve fields and
// the largest reserve, and the four names with their ends.
constexpr std::size_t CabinetHeaderLimit = 36 + 4 + 65535 + 4 * 256;

// The header at the start of bytes; nothing when bytes do not begin with a
// whole cabinet header.
std::optional<CabinetHeader> ParseCabinetHeader(const std::string& bytes);

// The file name a stored part name stands for: only its last component
// counts, so that it never leads out of the folder; empty when none is left.
std::string CabinetPartName(const std::string& stored);
