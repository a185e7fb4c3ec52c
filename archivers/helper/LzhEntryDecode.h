#pragma once

#include "ArchiveBytes.h"
#include "LzhHuffmanTable.h"
#include "RawBytes.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Where an entry's data lies in an LZH archive and what the header says of it.
struct LzhDataEntry {
    std::array<char, 5> method{}; // "-lh5-" etc.
    std::uint64_t offset = 0;
    std::uint64_t compressedLength = 0;
    std::uint64_t length = 0;
    std::uint16_t crc = 0;

    std::string_view Method() const { return {method.data(), method.size()}; }
};

// Decodes the entries of one archive stored (-lh0-, -lz4-) or compressed with
// static Huffman codes and a sliding window (-lh4- to -lh7-), as liblhasa
// decodes them, byte for byte, and checks each entry's length and CRC-16.
// Memory is fixed per decoder, whatever the entry's size: one block of input,
// the window and one block of output. One decoder per thread.
class LzhEntryDecoder {
public:
    enum class Outcome {
        Whole,   // every byte handed over and checked
        Damaged, // the data is cut, malformed or fails its check (reason says which)
        Stopped, // the writer said stop
    };
    using Writer = std::function<bool(const void* data, std::size_t size)>;

    explicit LzhEntryDecoder(const ArchiveBytes& file);

    static bool Decodes(std::string_view method);
    Outcome Decode(const LzhDataEntry& entry, const Writer& write, std::string& reason);

private:
    Outcome Stored(const LzhDataEntry& entry, const Writer& write, std::string& reason);
    Outcome Compressed(const LzhDataEntry& entry, unsigned historyBits, unsigned offsetBits,
                       const Writer& write, std::string& reason);

    // Input: the entry's compressed bytes, a block at a time.
    void StartInput(const LzhDataEntry& entry);
    bool LoadInput();
    void Refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, next_, 8);
            bits_ |= __builtin_bswap64(word) >> count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            RefillSlowly();
        }
    }
    void RefillSlowly();
    std::uint32_t Take(unsigned n) {
        if (n == 0) {
            return 0;
        }
        if (count_ < n) {
            Refill();
        }
        const auto value = static_cast<std::uint32_t>(bits_ >> (64 - n));
        bits_ <<= n;
        count_ -= n;
        return value;
    }
    // Decodes one symbol; false on a code the block's table does not hold.
    bool Symbol(const LzhHuffmanTable& table, unsigned& symbol) {
        if (count_ < LzhHuffmanTable::kMaxLength) {
            Refill();
        }
        const std::uint32_t entry = table.Lookup(bits_);
        if ((entry & LzhHuffmanTable::kInvalid) != 0) {
            return false;
        }
        const unsigned length = LzhHuffmanTable::Length(entry);
        bits_ <<= length;
        count_ -= length;
        symbol = LzhHuffmanTable::Symbol(entry);
        return true;
    }
    // True when more bits were taken than the entry holds.
    bool Overread() const;

    bool ReadBlockTables(unsigned historyBits, unsigned offsetBits);
    bool ReadLengths(LzhHuffmanTable& table, unsigned countBits, unsigned most,
                     bool skipAfterThird);
    bool ReadCodeLengths();

    const ArchiveBytes& file_;
    RawBytes input_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t fileNext_ = 0;
    std::uint64_t fileLeft_ = 0;
    std::uint64_t zeros_ = 0; // bytes taken past the entry's end
    bool cut_ = false;
    std::uint64_t bits_ = 0; // left-aligned
    unsigned count_ = 0;

    LzhHuffmanTable temp_;
    LzhHuffmanTable codes_;
    LzhHuffmanTable offsets_;
    std::vector<std::uint8_t> window_;
};
