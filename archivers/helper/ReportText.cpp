/*
 * Walks the text one UTF-8 sequence at a time, copying good ones whole and putting one '_' for
 * each control character or invalid byte.
 */
#include "ReportText.h"

#include "EntryName.h"

std::string WithoutControlCharacters(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        const auto lead = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are C2 80 to C2 9F.
        const bool control =
            (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
            (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
        if (length == 0 || control) {
            clean += '_';
            // C2 85 gives one '_' for its two bytes; a bad byte is stepped over alone.
            i += length == 0 ? 1 : length;
        } else {
            clean.append(text.substr(i, length));
            i += length;
        }
    }
    return clean;
}
