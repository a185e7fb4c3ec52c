#include "CaseFold.h"

#include "Utf8Text.h"

#include <algorithm>
#include <iterator>

namespace {

enum class Step {
    Shift,   // every character in the range: add delta
    OddLow,  // capitals on even code points, small letters on the odd ones
    EvenLow, // capitals on odd code points, small letters on the even ones
};

struct Range {
    char32_t first;
    char32_t last;
    Step step;
    int delta = 0;
};

// Small letters to capitals, sorted by first.
constexpr Range kRanges[] = {
    {0x0061, 0x007A, Step::Shift, -32},  // a-z
    {0x00E0, 0x00F6, Step::Shift, -32},  // à-ö
    {0x00F8, 0x00FE, Step::Shift, -32},  // ø-þ
    {0x00FF, 0x00FF, Step::Shift, 0x79}, // ÿ -> Ÿ
    {0x0100, 0x012F, Step::OddLow},      // Ā ā ... Į į
    {0x0132, 0x0137, Step::OddLow},      // Ĳ ĳ ... Ķ ķ
    {0x0139, 0x0148, Step::EvenLow},     // Ĺ ĺ ... Ň ň
    {0x014A, 0x0177, Step::OddLow},      // Ŋ ŋ ... Ŷ ŷ
    {0x0179, 0x017E, Step::EvenLow},     // Ź ź ... Ž ž
    {0x01CD, 0x01DC, Step::EvenLow},     // Ǎ ǎ ... Ǜ ǜ
    {0x01DE, 0x01EF, Step::OddLow},      // Ǟ ǟ ... Ǯ ǯ
    {0x01F8, 0x021F, Step::OddLow},      // Ǹ ǹ ... Ȟ ȟ
    {0x0222, 0x0233, Step::OddLow},      // Ȣ ȣ ... Ȳ ȳ
    {0x03AC, 0x03AC, Step::Shift, -38},  // ά -> Ά
    {0x03AD, 0x03AF, Step::Shift, -37},  // έ ή ί
    {0x03B1, 0x03C1, Step::Shift, -32},  // α-ρ
    {0x03C2, 0x03C2, Step::Shift, -31},  // ς -> Σ
    {0x03C3, 0x03CB, Step::Shift, -32},  // σ-ϋ
    {0x03CC, 0x03CC, Step::Shift, -64},  // ό -> Ό
    {0x03CD, 0x03CE, Step::Shift, -63},  // ύ ώ
    {0x0430, 0x044F, Step::Shift, -32},  // а-я
    {0x0450, 0x045F, Step::Shift, -80},  // ѐ-џ
    {0x0460, 0x0481, Step::OddLow},      // Ѡ ѡ ... Ҁ ҁ
    {0x048A, 0x04BF, Step::OddLow},      // Ҋ ҋ ... Ҿ ҿ
    {0x04C1, 0x04CE, Step::EvenLow},     // Ӂ ӂ ... Ӎ ӎ
    {0x04D0, 0x052F, Step::OddLow},      // Ӑ ӑ ... Ԯ ԯ
    {0x0561, 0x0586, Step::Shift, -48},  // Armenian
    {0x1E00, 0x1E95, Step::OddLow},      // Ḁ ḁ ... Ẕ ẕ
    {0x1EA0, 0x1EFF, Step::OddLow},      // Ạ ạ ... Ỿ ỿ
    {0x2170, 0x217F, Step::Shift, -16},  // ⅰ-ⅿ
    {0x24D0, 0x24E9, Step::Shift, -26},  // ⓐ-ⓩ
    {0xFF41, 0xFF5A, Step::Shift, -32},  // ａ-ｚ
};

char32_t Capital(char32_t c) {
    const auto* range =
        std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                         [](char32_t point, const Range& r) { return point < r.first; });
    if (range == std::begin(kRanges)) {
        return c;
    }
    --range;
    if (c > range->last) {
        return c;
    }
    switch (range->step) {
    case Step::Shift:
        return static_cast<char32_t>(static_cast<int>(c) + range->delta);
    case Step::OddLow:
        return c % 2 == 1 ? c - 1 : c;
    case Step::EvenLow:
        return c % 2 == 0 ? c - 1 : c;
    }
    return c;
}

} // namespace

std::string WindowsCaseKey(std::string_view utf8) {
    std::string key;
    key.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = Utf8SequenceLength(utf8, i);
        if (length <= 1) {
            const char c = utf8[i];
            key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            ++i;
            continue;
        }
        AppendUtf8(key, Capital(Utf8CodePoint(utf8, i, length)));
        i += length;
    }
    return key;
}
