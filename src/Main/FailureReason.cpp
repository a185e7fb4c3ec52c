/*
 * Reduces an archiver's report to one short line for the journal. The report is walked line by
 * line, and the first line that is not blank stays the choice unless a later one mentions an
 * error, which ends the walk. Tag removal, escaping and cutting follow in that order, so the limit
 * counts escaped bytes.
 */
#include "Main/FailureReason.h"

#include "Utils/EscapedText.h"

#include <string_view>

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Ignores ASCII case and matches inside longer words: "Errors" counts, and so does "terror".
bool SpeaksOfError(std::string_view line) {
    for (std::size_t i = 0; i + 5 <= line.size(); ++i) {
        std::string word(line.substr(i, 5));
        for (char& c : word) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (word == "error") {
            return true;
        }
    }
    return false;
}

// Reports are the archivers' text and may hold anything; a line of the
// journal should not.
constexpr std::size_t kReasonLimit = 400;

} // namespace

std::string FailureReason(const std::string& report) {
    std::string_view chosen;
    std::string_view rest = report;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = Trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty()) {
            continue;
        }
        if (chosen.empty()) {
            chosen = line;
        }
        if (SpeaksOfError(line)) {
            chosen = line;
            break;
        }
    }
    if (chosen.size() >= 6 && std::string(chosen.substr(0, 6)) == "Error:") {
        chosen = Trimmed(chosen.substr(6));
    }
    std::string reason = EscapedText(std::string(chosen));
    if (reason.size() > kReasonLimit) {
        // Cut on a character boundary: escapes are ASCII, the rest valid UTF-8.
        std::size_t cut = kReasonLimit;
        // Bytes of the form 10xxxxxx continue a character. If one fills bytes 399 to 401, byte 400
        // is such a byte and the cut moves back to 399.
        while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        reason = reason.substr(0, cut) + "...";
    }
    return reason;
}
