#include "LzhEntryDecode.h"

#include "LzhCrc16.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kInputBlock = 256 << 10;
constexpr std::size_t kOutputBlock = 256 << 10;
// Largest window liblhasa keeps (-lh7-); smaller ones use its start.
constexpr unsigned kMostHistoryBits = 17;
// A copy is at most 258 bytes and may write 15 more in whole 16-byte steps.
constexpr std::size_t kCopySlack = 512;
constexpr unsigned kCodes = 510;
// The most lengths a table may have. liblhasa 0.3.1 reads at most 20 temp
// lengths, 510 code lengths and as many offset lengths as the window has bits,
// and reads on from there when a table says more; libarchive refuses more than
// 19, 510 and the same offset count. A table beyond either is damaged here.
constexpr unsigned kMostTempCodes = 19;
// A stream whose blocks run this far past the entry's data is damaged, not
// merely at its end: stops an endless read of empty blocks.
constexpr std::uint64_t kMostZeros = 64;

const char* const kDamaged = "the compressed data is damaged or cut short.";
const char* const kBadCrc = "CRC error.";

// The verdict on an entry decoded to its end: whole only when nothing went
// wrong on the way and the CRC agrees.
LzhEntryDecoder::Outcome Checked(bool damaged, std::uint16_t crc, const LzhDataEntry& entry,
                                 std::string& reason) {
    if (damaged || crc != entry.crc) {
        reason = damaged ? kDamaged : kBadCrc;
        return LzhEntryDecoder::Outcome::Damaged;
    }
    return LzhEntryDecoder::Outcome::Whole;
}

} // namespace

LzhEntryDecoder::LzhEntryDecoder(const ArchiveBytes& file)
    : file_(file), input_(kInputBlock), temp_(8), codes_(12), offsets_(8),
      window_((std::size_t{1} << kMostHistoryBits) + kOutputBlock + kCopySlack) {}

bool LzhEntryDecoder::Decodes(std::string_view method) {
    constexpr std::array<std::string_view, 6> decoded = {"-lh0-", "-lz4-", "-lh4-",
                                                         "-lh5-", "-lh6-", "-lh7-"};
    return std::find(decoded.begin(), decoded.end(), method) != decoded.end();
}

LzhEntryDecoder::Outcome LzhEntryDecoder::Decode(const LzhDataEntry& entry, const Writer& write,
                                                 std::string& reason) {
    // Window sizes and offset fields as liblhasa has them (-lh4- is -lh5-).
    const std::string_view method = entry.Method();
    if (method == "-lh0-" || method == "-lz4-") {
        return Stored(entry, write, reason);
    }
    if (method == "-lh4-" || method == "-lh5-") {
        return Compressed(entry, 14, 4, write, reason);
    }
    if (method == "-lh6-") {
        return Compressed(entry, 16, 5, write, reason);
    }
    if (method == "-lh7-") {
        return Compressed(entry, 17, 5, write, reason);
    }
    reason = "unsupported compression method " + std::string(method) + ".";
    return Outcome::Damaged;
}

LzhEntryDecoder::Outcome LzhEntryDecoder::Stored(const LzhDataEntry& entry, const Writer& write,
                                                 std::string& reason) {
    std::uint16_t crc = 0;
    std::uint64_t offset = entry.offset;
    std::uint64_t left = std::min(entry.compressedLength, entry.length);
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, input_.size()));
        const std::int64_t count = file_.ReadAt(offset, input_.data(), want);
        if (count <= 0) {
            break;
        }
        const auto n = static_cast<std::size_t>(count);
        crc = LzhCrc16(crc, input_.data(), n);
        if (!write(input_.data(), n)) {
            return Outcome::Stopped;
        }
        offset += n;
        left -= n;
    }
    return Checked(left > 0 || entry.compressedLength < entry.length, crc, entry, reason);
}

void LzhEntryDecoder::StartInput(const LzhDataEntry& entry) {
    fileNext_ = entry.offset;
    fileLeft_ = entry.compressedLength;
    next_ = input_.data();
    end_ = input_.data();
    zeros_ = 0;
    cut_ = false;
    bits_ = 0;
    count_ = 0;
}

bool LzhEntryDecoder::LoadInput() {
    const auto kept = static_cast<std::size_t>(end_ - next_);
    std::memmove(input_.data(), next_, kept);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft_, input_.size() - kept));
    const std::int64_t count = file_.ReadAt(fileNext_, input_.data() + kept, want);
    next_ = input_.data();
    end_ = input_.data() + kept;
    if (count <= 0) {
        cut_ = true;
        fileLeft_ = 0;
        return false;
    }
    fileNext_ += static_cast<std::uint64_t>(count);
    fileLeft_ -= static_cast<std::uint64_t>(count);
    end_ += count;
    return true;
}

void LzhEntryDecoder::RefillSlowly() {
    if (fileLeft_ > 0 && LoadInput() && end_ - next_ >= 8) {
        Refill();
        return;
    }
    // The last bytes one at a time, then zeros: what is taken past the end
    // is told by Overread.
    while (count_ <= 56) {
        std::uint64_t byte = 0;
        if (next_ < end_) {
            byte = *next_++;
        } else if (fileLeft_ > 0 && LoadInput()) {
            continue;
        } else {
            ++zeros_;
        }
        bits_ |= byte << (56 - count_);
        count_ += 8;
    }
}

bool LzhEntryDecoder::Overread() const {
    return zeros_ * 8 > count_;
}

bool LzhEntryDecoder::ReadLengths(LzhHuffmanTable& table, unsigned countBits, unsigned most,
                                  bool skipAfterThird) {
    unsigned n = Take(countBits);
    if (n == 0) {
        table.SetSingle(Take(countBits));
        return true;
    }
    if (n > most) {
        return false;
    }
    std::array<std::uint8_t, std::max(kMostTempCodes, kMostHistoryBits) + 4> lengths{};
    for (unsigned i = 0; i < n; ++i) {
        unsigned length = Take(3);
        if (length == 7) {
            while (Take(1) == 1) {
                if (++length > LzhHuffmanTable::kMaxLength) {
                    return false;
                }
            }
        }
        lengths[i] = static_cast<std::uint8_t>(length);
        // After the third length, up to three more may be skipped as zero.
        if (skipAfterThird && i == 2) {
            i += Take(2);
        }
    }
    return table.Build(lengths.data(), n);
}

bool LzhEntryDecoder::ReadCodeLengths() {
    unsigned n = Take(9);
    if (n == 0) {
        codes_.SetSingle(Take(9));
        return true;
    }
    if (n > kCodes) {
        return false;
    }
    std::array<std::uint8_t, kCodes> lengths{};
    for (unsigned i = 0; i < n;) {
        unsigned code = 0;
        if (!Symbol(temp_, code)) {
            return false;
        }
        if (code > 2) {
            if (code - 2 > LzhHuffmanTable::kMaxLength) {
                return false;
            }
            lengths[i++] = static_cast<std::uint8_t>(code - 2);
            continue;
        }
        // 0 to 2: a run of unused codes, its length coded three ways.
        const unsigned run = code == 0 ? 1 : code == 1 ? Take(4) + 3 : Take(9) + 20;
        i = std::min(n, i + run);
    }
    return codes_.Build(lengths.data(), n);
}

bool LzhEntryDecoder::ReadBlockTables(unsigned historyBits, unsigned offsetBits) {
    return ReadLengths(temp_, 5, kMostTempCodes, true) && ReadCodeLengths() &&
           ReadLengths(offsets_, offsetBits, historyBits, false);
}

LzhEntryDecoder::Outcome LzhEntryDecoder::Compressed(const LzhDataEntry& entry,
                                                     unsigned historyBits, unsigned offsetBits,
                                                     const Writer& write, std::string& reason) {
    StartInput(entry);
    const std::size_t history = std::size_t{1} << historyBits;
    std::uint8_t* const base = window_.data();
    // Copies from before the start read blanks, as in every LZH decoder.
    std::memset(base, ' ', history);
    std::size_t pos = history;
    std::uint64_t flushed = 0;
    std::uint16_t crc = 0;
    unsigned blockLeft = 0;
    bool damaged = false;

    // Hands over what lies between the history and pos, at most the
    // entry's length, and keeps the last window's worth as history.
    auto flush = [&]() {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(pos - history, entry.length - flushed));
        crc = LzhCrc16(crc, base + history, n);
        flushed += n;
        const bool written = n == 0 || write(base + history, n);
        std::memmove(base, base + pos - history, history);
        pos = history;
        return written;
    };

    // The hot loop keeps the bit reader in locals: its byte stores could
    // alias the members and force them back to memory on every symbol.
    std::uint64_t bits = 0;
    unsigned count = 0;
    const std::uint8_t* next = nullptr;
    const std::uint8_t* inputEnd = nullptr;
    auto save = [&] {
        bits_ = bits;
        count_ = count;
        next_ = next;
    };
    auto load = [&] {
        bits = bits_;
        count = count_;
        next = next_;
        inputEnd = end_;
    };
    auto refill = [&] {
        if (inputEnd - next >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, next, 8);
            bits |= __builtin_bswap64(word) >> count;
            next += (63 - count) >> 3;
            count |= 56;
        } else {
            save();
            RefillSlowly();
            load();
        }
    };
    LzhHuffmanTable::View codes = codes_.Get();
    LzhHuffmanTable::View offsets = offsets_.Get();
    while (flushed < entry.length && !damaged) {
        const std::size_t end =
            history +
            static_cast<std::size_t>(std::min<std::uint64_t>(kOutputBlock, entry.length - flushed));
        load();
        while (pos < end) {
            if (blockLeft == 0) {
                save();
                blockLeft = Take(16);
                if (zeros_ > kMostZeros || !ReadBlockTables(historyBits, offsetBits)) {
                    damaged = true;
                    break;
                }
                load();
                codes = codes_.Get();
                offsets = offsets_.Get();
                continue;
            }
            --blockLeft;
            // A code takes at most 16 bits; a refill gives at least 56.
            if (count < LzhHuffmanTable::kMaxLength) {
                refill();
            }
            std::uint32_t found = codes.Lookup(bits);
            if ((found & LzhHuffmanTable::kInvalid) != 0) {
                damaged = true;
                break;
            }
            unsigned length = LzhHuffmanTable::Length(found);
            bits <<= length;
            count -= length;
            const unsigned symbol = LzhHuffmanTable::Symbol(found);
            if (symbol < 256) {
                base[pos++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            const unsigned run = symbol - 253;
            // An offset's code and its bits: at most 16 and 15.
            if (count < 31) {
                refill();
            }
            found = offsets.Lookup(bits);
            if ((found & LzhHuffmanTable::kInvalid) != 0) {
                damaged = true;
                break;
            }
            length = LzhHuffmanTable::Length(found);
            bits <<= length;
            count -= length;
            const unsigned code = LzhHuffmanTable::Symbol(found);
            std::uint32_t offset = code;
            if (code > 1) {
                const unsigned extra = code - 1;
                if (extra <= count) {
                    offset = static_cast<std::uint32_t>(bits >> (64 - extra));
                    bits <<= extra;
                    count -= extra;
                } else {
                    // Only damaged data asks for more than an offset's 15 bits.
                    save();
                    offset = Take(extra);
                    load();
                }
                offset += 1u << extra;
            }
            const std::size_t distance = (offset & (history - 1)) + 1;
            std::uint8_t* to = base + pos;
            const std::uint8_t* from = to - distance;
            if (distance >= 16) {
                for (unsigned i = 0; i < run; i += 16) {
                    std::memcpy(to + i, from + i, 16);
                }
            } else if (distance >= 8) {
                for (unsigned i = 0; i < run; i += 8) {
                    std::memcpy(to + i, from + i, 8);
                }
            } else {
                for (unsigned i = 0; i < run; ++i) {
                    to[i] = from[i];
                }
            }
            pos += run;
        }
        if (!damaged) {
            save();
        }
        if (!flush()) {
            return Outcome::Stopped;
        }
        if (Overread()) {
            damaged = true;
        }
    }
    return Checked(damaged || cut_ || Overread() || flushed != entry.length, crc, entry, reason);
}
