#include "LzhHuffmanTable.h"

#include <algorithm>
#include <array>

LzhHuffmanTable::LzhHuffmanTable(unsigned bits)
    : bits_(bits), subBits_(kMaxLength - bits), primary_(std::size_t{1} << bits, kInvalid) {}

void LzhHuffmanTable::SetSingle(unsigned symbol) {
    std::fill(primary_.begin(), primary_.end(), symbol & 0xFFFF);
}

bool LzhHuffmanTable::Build(const std::uint8_t* lengths, unsigned count) {
    std::array<unsigned, kMaxLength + 1> perLength{};
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] > kMaxLength) {
            return false;
        }
        ++perLength[lengths[symbol]];
    }
    // The first code of each length; more codes than a length has room for
    // cannot be a prefix code.
    std::array<std::uint32_t, kMaxLength + 2> next{};
    std::uint32_t code = 0;
    std::uint32_t room = 0; // of 1 << kMaxLength, what the codes take
    for (unsigned length = 1; length <= kMaxLength; ++length) {
        code = (code + (length > 1 ? perLength[length - 1] : 0)) << 1;
        if (length == 1) {
            code = 0;
        }
        next[length] = code;
        if (code + perLength[length] > (1u << length)) {
            return false;
        }
        room += perLength[length] << (kMaxLength - length);
    }
    // A complete code fills every entry with its short codes, up to where the
    // prefixes of the longer ones begin; only those must be cleared of an
    // earlier block's subtables. Any other code leaves gaps: mark them all.
    if (room == (1u << kMaxLength)) {
        std::fill(primary_.begin() + (next[bits_ + 1] >> 1), primary_.end(), 0u);
    } else {
        std::fill(primary_.begin(), primary_.end(), kInvalid);
    }
    secondary_.clear();
    const unsigned subSize = 1u << subBits_;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) {
            continue;
        }
        const std::uint32_t value = next[length]++;
        const std::uint32_t entry = symbol | (length << 16);
        if (length <= bits_) {
            const std::uint32_t first = value << (bits_ - length);
            std::fill_n(primary_.begin() + first, std::size_t{1} << (bits_ - length), entry);
            continue;
        }
        std::uint32_t& slot = primary_[value >> (length - bits_)];
        if ((slot & kSubtable) == 0) {
            slot = kSubtable | static_cast<std::uint32_t>(secondary_.size());
            secondary_.resize(secondary_.size() + subSize, kInvalid);
        }
        const std::uint32_t low = value & ((1u << (length - bits_)) - 1);
        const std::uint32_t first = (slot & 0xFFFF) + (low << (kMaxLength - length));
        std::fill_n(secondary_.begin() + first, std::size_t{1} << (kMaxLength - length), entry);
    }
    return true;
}
