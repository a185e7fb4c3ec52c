#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A file's number on its volume: 128 bits, as NTFS and ReFS hand them out.
// An inode number lies in the low half, the high half then zero.
struct FileId {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    auto operator<=>(const FileId&) const = default;
};

// Where a file lies: its volume (a device number on Linux, a volume serial
// number on Windows) and its number there. Two paths name one file when these
// agree.
struct FileIdentity {
    std::uint64_t volume = 0;
    FileId file;

    auto operator<=>(const FileIdentity&) const = default;
};

// The id as 32 lower-case hexadecimal digits, and back (exactly that form).
std::string FileIdText(const FileId& id);
std::optional<FileId> ParseFileIdText(std::string_view text);

} // namespace platform
