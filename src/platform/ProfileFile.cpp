/*
 * Reads and writes single settings by path, keeping nothing of the file's content between calls. A
 * read loads the whole text, lets ProfileLines find the entry, then cuts it to length or parses it
 * as a number. A write loads the text the same way, changes one entry in memory and hands the full
 * result to ReplaceFileContent, so the lines around the entry survive.
 */
#include "platform/ProfileFile.h"

#include "platform/ErrorText.h"
#include "platform/ProfileLines.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>

namespace platform {

namespace {

// What a 2048-character buffer holds; a UTF-8 character is never cut in two.
constexpr std::size_t kMaxValueLength = 2047;

// value[cut] is the first byte dropped, so the loop steps back while that byte continues a
// character. A two-byte character at 2046 and 2047 thus goes whole, leaving 2046 bytes.
std::string CutToBuffer(std::string value) {
    if (value.size() > kMaxValueLength) {
        std::size_t cut = kMaxValueLength;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        value.resize(cut);
    }
    return value;
}

// A file that cannot be read and an absent entry look alike to the callers: both lead to their
// default.
std::optional<std::string> Lookup(const std::string& path, const std::string& section,
                                  const std::string& key) {
    std::string content;
    if (ReadWholeFile(path, content) != ReadOutcome::Read) {
        return std::nullopt;
    }
    return ProfileLines(content).Find(section, key);
}

// Optional sign, then decimal digits or "0x"/"0X" and hexadecimal digits, nothing else.
std::optional<long> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
    // The digits must reach the end: "12a" stops early and "0x" has none left, so both are
    // refused. A second sign fails too, as from_chars takes none for an unsigned type.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX);
    if (magnitude > limit + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    if (negative) {
        // The magnitude of LONG_MIN is one above LONG_MAX and does not fit a long, so it cannot be
        // reached by negating one.
        return magnitude == limit + 1 ? LONG_MIN : -static_cast<long>(magnitude);
    }
    return static_cast<long>(magnitude);
}

bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue) const {
    // An entry with an empty value gives the empty text, not the default.
    return CutToBuffer(Lookup(path_, section, key).value_or(defaultValue));
}

long ProfileFile::ReadInteger(const std::string& section, const std::string& key,
                              long defaultValue) const {
    std::optional<std::string> text = Lookup(path_, section, key);
    if (!text) {
        return defaultValue;
    }
    return ParseInteger(*text).value_or(defaultValue);
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) {
    // A line break would split the entry and plant lines of its own.
    if (HoldsLineBreak(section) || HoldsLineBreak(key) || HoldsLineBreak(value)) {
        RecordError(EINVAL);
        return false;
    }
    std::string content;
    // A file that exists but cannot be read must not be replaced by one entry.
    if (ReadWholeFile(path_, content) == ReadOutcome::Failed) {
        return false;
    }
    ProfileLines lines(content);
    lines.Set(section, key, value);
    return ReplaceFileContent(path_, lines.Text());
}

} // namespace platform
