#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The lines of a profile file, read and edited in memory. Sections and keys
// match without case; the first matching section and, in it, the first
// matching key count. Lines that are neither (comments, stray text) are kept,
// and so is a UTF-8 byte-order mark at the start, which is otherwise ignored.
class ProfileLines {
public:
    explicit ProfileLines(std::string_view text);

    // The key's value with spaces and tabs trimmed and then one pair of double
    // quotes enclosing it removed, or nothing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Replaces the key's line in place, or adds it after the last line of its
    // section, or adds the section at the end. A value that would not read
    // back as itself (blanks at either end, enclosing quotes) is written in
    // double quotes.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // The lines again, each ended as the file's first line was (LF or CR LF).
    std::string Text() const;

private:
    std::optional<std::size_t> FindSection(std::string_view section) const;

    std::vector<std::string> lines_;
    std::string lineEnd_ = "\n";
    bool byteOrderMark_ = false;
};

} // namespace platform
