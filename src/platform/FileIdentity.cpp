/*
 * Writes a file identity as 32 lower-case hex digits, high half first, and reads it back, refusing
 * any other form.
 */
#include "platform/FileIdentity.h"

#include <charconv>

namespace platform {

namespace {

constexpr std::size_t kHalfDigits = 16;

void PutHalf(std::string& text, std::uint64_t half) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Going from the top four bits down keeps leading zeros: 0x1f becomes fourteen zeros, then
    // "1f".
    for (int shift = 60; shift >= 0; shift -= 4) {
        text += kDigits[(half >> shift) & 0xF];
    }
}

std::optional<std::uint64_t> ParseHalf(std::string_view text) {
    // from_chars would also take upper-case digits; refusing them leaves one text per identity.
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    std::uint64_t half = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), half, 16);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return half;
}

} // namespace

std::string FileIdText(const FileId& id) {
    std::string text;
    text.reserve(2 * kHalfDigits);
    PutHalf(text, id.high);
    PutHalf(text, id.low);
    return text;
}

std::optional<FileId> ParseFileIdText(std::string_view text) {
    // The exact length gives both halves sixteen digits, which always fit in 64 bits.
    if (text.size() != 2 * kHalfDigits) {
        return std::nullopt;
    }
    const auto high = ParseHalf(text.substr(0, kHalfDigits));
    const auto low = ParseHalf(text.substr(kHalfDigits));
    if (!high || !low) {
        return std::nullopt;
    }
    return FileId{*high, *low};
}

} // namespace platform
