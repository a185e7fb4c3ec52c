/*
 * Copies text byte by byte into a printable line, escaping control bytes, backslashes and bytes
 * outside well-formed UTF-8. Plain ASCII is settled first; from 0x80 on, Utf8SequenceLength
 * decides whether a whole sequence is copied or one byte escaped.
 */
#include "Utils/EscapedText.h"

#include <cstdio>
#include <string_view>

namespace {

// The length of the well-formed UTF-8 sequence at the start of text, 0 when
// there is none (a stray byte, an overlong form, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // be a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so byte(1) is not read past the end of a cut-off sequence.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string EscapedText(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Room for a backslash, three characters and the terminator: 0x1B becomes \033.
        char code[5];
        if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(code, sizeof code, "\\%03o", byte);
            escaped += code;
        } else if (byte < 0x80) {
            escaped += text[i];
        } else if (const std::size_t length =
                       Utf8SequenceLength(std::string_view(text).substr(i))) {
            escaped.append(text, i, length);
            i += length;
            continue;
        } else {
            // Only this byte is consumed, so the next one is judged afresh.
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            escaped += code;
        }
        ++i;
    }
    return escaped;
}
