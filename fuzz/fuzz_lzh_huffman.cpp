// The LZH decoder's Huffman tables against a plain canonical decoder: Build
// must accept exactly the lengths that form a prefix code, and every 16-bit
// input must decode to the symbol and length the canonical code gives it,
// or be invalid where no code matches. Input: the table's lookup width
// (first byte), then one length per symbol.
#include "LzhHuffmanTable.h"

#include <cstdlib>
#include <vector>

namespace {

struct Code {
    unsigned symbol;
    unsigned length;
    std::uint32_t value;
};

// The canonical codes for lengths, or false when they oversubscribe.
bool CanonicalCodes(const std::vector<std::uint8_t>& lengths, std::vector<Code>& codes) {
    std::uint64_t room = 0;
    for (std::uint8_t length : lengths) {
        if (length > LzhHuffmanTable::kMaxLength) {
            return false;
        }
        if (length > 0) {
            room += std::uint64_t{1} << (LzhHuffmanTable::kMaxLength - length);
        }
    }
    if (room > (std::uint64_t{1} << LzhHuffmanTable::kMaxLength)) {
        return false;
    }
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= LzhHuffmanTable::kMaxLength; ++length) {
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) {
                codes.push_back({symbol, length, code++});
            }
        }
        code <<= 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The widths the decoder uses (8 and 12) and the others a table allows.
    const unsigned bits = 1 + data[0] % LzhHuffmanTable::kMaxLength;
    std::vector<std::uint8_t> lengths(data + 1, data + std::min<std::size_t>(size, 1 + 510));
    for (auto& length : lengths) {
        length %= 18; // mostly valid lengths, now and then one too long
    }
    LzhHuffmanTable table(bits);
    // A table is reused block after block: build over an earlier code.
    std::vector<std::uint8_t> earlier(lengths.rbegin(), lengths.rend());
    table.Build(earlier.data(), static_cast<unsigned>(earlier.size()));

    std::vector<Code> codes;
    const bool expected = CanonicalCodes(lengths, codes);
    const bool built = table.Build(lengths.data(), static_cast<unsigned>(lengths.size()));
    if (built != expected) {
        std::abort();
    }
    if (!built) {
        return 0;
    }
    constexpr unsigned kAll = 1u << LzhHuffmanTable::kMaxLength;
    std::vector<std::uint32_t> want(kAll, LzhHuffmanTable::kInvalid);
    for (const Code& code : codes) {
        const unsigned shift = LzhHuffmanTable::kMaxLength - code.length;
        for (unsigned low = 0; low < (1u << shift); ++low) {
            want[(code.value << shift) | low] = code.symbol | (code.length << 16);
        }
    }
    for (unsigned input = 0; input < kAll; ++input) {
        // The bits after the code must not matter.
        const std::uint64_t window = (std::uint64_t{input} << 48) | (0x5A5A5A5Aull * (input & 7));
        const std::uint32_t got = table.Lookup(window);
        const bool invalid = (got & LzhHuffmanTable::kInvalid) != 0;
        if (invalid != (want[input] == LzhHuffmanTable::kInvalid)) {
            std::abort();
        }
        if (!invalid && (LzhHuffmanTable::Symbol(got) != LzhHuffmanTable::Symbol(want[input]) ||
                         LzhHuffmanTable::Length(got) != LzhHuffmanTable::Length(want[input]))) {
            std::abort();
        }
    }
    return 0;
}
