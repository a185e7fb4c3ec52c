/*
 * Cleans and judges the text that comes back from a module or its loader. It works on bytes and
 * changes only ASCII characters, so UTF-8 text passes through whole.
 */
#include "unit_archive/ReportText.h"

namespace unit_archive {

std::string TrimMessageTail(std::string message) {
    while (!message.empty()) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, and the end
        // of a UTF-8 character would be trimmed as a control character.
        const auto c = static_cast<unsigned char>(message.back());
        if (c >= 0x20 && c != 0x7f && c != ' ' && c != '.') {
            break;
        }
        message.pop_back();
    }
    return message;
}

bool ReportHasError(const std::string& report) {
    std::string lowered = report;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered.find("error") != std::string::npos;
}

namespace {

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string result;
    std::size_t start = 0;
    // The search text must not be empty, or start would never advance.
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos;
         start = hit + from.size()) {
        result.append(text, start, hit - start);
        result += to;
    }
    result.append(text, start);
    return result;
}

} // namespace

void CollapseBlankLines(std::string& text) {
    std::size_t length = text.size();
    for (;;) {
        // One pass does not rescan what it put in: three line ends become two, the next pass
        // leaves one, and a last pass finds nothing.
        text = ReplaceAll(text, "\r\n\r\n", "\r\n");
        if (text.size() == length) {
            return;
        }
        length = text.size();
    }
}

} // namespace unit_archive
