/*
 * Splits a settings text into lines, finds or changes one entry among them and joins them again.
 * No index is kept: a lookup scans from the top and classes the lines anew through SectionName and
 * KeyOf, which return views into the line they are given. Values pass through Quoted on the way in
 * and Unquoted on the way out, and these two must stay inverse to each other for a written value
 * to read back unchanged.
 */
#include "platform/ProfileLines.h"

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
    const std::string_view blanks = " \t";
    std::string_view::size_type first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    std::string_view::size_type last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Only A to Z are folded, whatever the locale; the bytes of other UTF-8 characters must match
// exactly.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// "[Name]" gives Name, trimmed.
std::optional<std::string_view> SectionName(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    // The last ']' closes the name and text behind it is ignored: "[a]b] x" gives "a]b". "[]"
    // gives an empty name, which still counts as a header and ends the section before it.
    std::string_view::size_type close = trimmed.rfind(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

// Both are views into the parsed line and are valid only until that line is changed.
struct KeyLine {
    std::string_view name;
    std::string_view value;
};

// "Key=Value" gives both trimmed; comments (";") are no key.
std::optional<KeyLine> KeyOf(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') {
        return std::nullopt;
    }
    // The first '=' divides, so "a=b=c" is key "a" with value "b=c".
    std::string_view::size_type equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1))};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool EnclosedInQuotes(std::string_view value) {
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// One pair of double quotes around the whole value is no part of it.
std::string Unquoted(std::string_view value) {
    if (EnclosedInQuotes(value)) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Quoted when reading would otherwise lose blanks at either end or a pair of
// quotes that belongs to the value, so that every value reads back as itself.
std::string Quoted(std::string_view value) {
    // A value "a" that has its own quotes is written as ""a"", and reading takes off just the
    // outer pair. A lone quote character is no pair and is written bare.
    const bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                                EnclosedInQuotes(value));
    return needsQuotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

ProfileLines::ProfileLines(std::string_view text) {
    // A mark that an editor put at the start is no part of the first line.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        byteOrderMark_ = true;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::string_view::size_type start = 0;
    while (start < text.size()) {
        std::string_view::size_type end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            // Still empty here only for the first line, which alone decides the line end for the
            // whole text.
            if (lines_.empty()) {
                lineEnd_ = "\r\n";
            }
        }
        lines_.emplace_back(line);
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
}

std::optional<std::size_t> ProfileLines::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::optional<std::string_view> name = SectionName(lines_[i]);
        if (name && SameName(*name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProfileLines::Find(std::string_view section,
                                              std::string_view key) const {
    std::optional<std::size_t> header = FindSection(section);
    if (!header) {
        return std::nullopt;
    }
    // Ends at the next header of whatever name, so keys under a later section of the same name are
    // not found.
    for (std::size_t i = *header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        std::optional<KeyLine> line = KeyOf(lines_[i]);
        if (line && SameName(line->name, key)) {
            return Unquoted(line->value);
        }
    }
    return std::nullopt;
}

void ProfileLines::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::optional<std::size_t> header = FindSection(section);
    if (!header) {
        // Sets the new section off with one blank line, unless the text is empty or already ends
        // in a blank line.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) {
            lines_.emplace_back();
        }
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + Quoted(value));
        return;
    }
    std::size_t lastOfSection = *header;
    for (std::size_t i = *header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        std::optional<KeyLine> line = KeyOf(lines_[i]);
        if (line && SameName(line->name, key)) {
            // Keeps the file's spelling of the key but drops blanks around the name and value. The
            // name is a view into this same line; the new text is built in full before the
            // assignment overwrites it.
            lines_[i] = std::string(line->name) + "=" + Quoted(value);
            return;
        }
        // Blank lines do not move the insertion point. With "[A]", "x=1", an empty line and "[B]",
        // it stays at index 1, so the new key goes in at index 2, ahead of the gap before "[B]".
        if (!Trim(lines_[i]).empty()) {
            lastOfSection = i;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastOfSection) + 1,
                  std::string(key) + "=" + Quoted(value));
}

std::string ProfileLines::Text() const {
    std::string text(byteOrderMark_ ? kByteOrderMark : std::string_view());
    for (const std::string& line : lines_) {
        text += line;
        // The last line is ended too, even where the text read had no line break there.
        text += lineEnd_;
    }
    return text;
}

} // namespace platform
