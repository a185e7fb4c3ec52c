#pragma once

#include <cstdint>
#include <vector>

// A canonical Huffman code of an LZH block, MSB first, codes up to 16 bits.
// One lookup of the next `Bits` bits resolves every code that short (nearly
// all of them); a longer one takes a second lookup in a small table of its
// prefix. Codes the lengths leave unused decode as an error.
class LzhHuffmanTable {
public:
    static constexpr unsigned kMaxLength = 16;

    explicit LzhHuffmanTable(unsigned bits);

    // Every input decodes to symbol, reading no bits (a block that uses one code only).
    void SetSingle(unsigned symbol);
    // The code whose lengths (0: unused) are given per symbol; false when
    // they cannot form a prefix code.
    bool Build(const std::uint8_t* lengths, unsigned count);

    // The table's arrays as plain pointers, for a decoding loop to keep in
    // registers (its byte stores could otherwise alias them). Valid until
    // the next Build or SetSingle.
    struct View {
        const std::uint32_t* primary;
        const std::uint32_t* secondary;
        unsigned bits;
        unsigned subBits;

        // The entry for the next bits, left-aligned in window: a symbol and
        // its length, or kInvalid.
        std::uint32_t Lookup(std::uint64_t window) const {
            std::uint32_t entry = primary[window >> (64 - bits)];
            if ((entry & kSubtable) != 0) {
                entry = secondary[(entry & 0xFFFF) + ((window << bits) >> (64 - subBits))];
            }
            return entry;
        }
    };
    View Get() const { return {primary_.data(), secondary_.data(), bits_, subBits_}; }
    std::uint32_t Lookup(std::uint64_t window) const { return Get().Lookup(window); }

    static unsigned Symbol(std::uint32_t entry) { return entry & 0xFFFF; }
    static unsigned Length(std::uint32_t entry) { return (entry >> 16) & 0xFF; }
    static constexpr std::uint32_t kInvalid = 1u << 30;

private:
    static constexpr std::uint32_t kSubtable = 1u << 31;

    unsigned bits_;
    unsigned subBits_;
    std::vector<std::uint32_t> primary_;
    std::vector<std::uint32_t> secondary_;
};
