/*
 * Looks up one value in INI-like text in a single pass over its lines. The query is cut into a
 * section and a key, a flag remembers whether the current line lies in the wanted section, and the
 * first matching key ends the search. The views point into the caller's strings, and only the
 * result is copied.
 */
#include "Info/VersionText.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

std::string_view Trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a prefix does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts keep bytes above 127 from reaching tolower as negative numbers, which is
        // undefined.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::optional<std::string> QueryVersionValue(const std::string& text, const std::string& query) {
    // The last backslash is the cut, because section names may hold backslashes themselves.
    const auto split = query.rfind('\\');
    if (split == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view wantedSection = std::string_view(query).substr(0, split);
    const std::string_view wantedKey = std::string_view(query).substr(split + 1);

    bool inSection = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed.front() == ';') {
            continue;
        }
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            // A lone "[" fails the test for ']', so size() - 2 cannot wrap. Each header sets the
            // flag anew, and a section that appears twice is searched both times.
            inSection = SameName(Trimmed(trimmed.substr(1, trimmed.size() - 2)), wantedSection);
            continue;
        }
        const auto equals = line.find('=');
        if (inSection && equals != std::string_view::npos &&
            SameName(Trimmed(line.substr(0, equals)), wantedKey)) {
            // Taken from the untrimmed line: "Key = 1.0" yields " 1.0" with its blank.
            return std::string(line.substr(equals + 1));
        }
    }
    return std::nullopt;
}
