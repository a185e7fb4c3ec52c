/*
 * Turns a word such as fd:0 into a path that reopens the handed file at that index.
 */
#include "HandedFiles.h"

#include "../UnpackProtocol.h"
#include "../os/FileReading.h"

#include <charconv>

namespace up = unpack_protocol;

std::string HandedFiles::PathFor(const std::string& word, std::string& why) const {
    const std::string_view prefix = up::kHandedPrefix;
    std::size_t index = 0;
    const char* digits = word.data() + prefix.size();
    const char* end = word.data() + word.size();
    // The digits must run to the end of the word and name an existing slot: with two files, fd:1
    // passes while fd:2 and fd:1x are refused.
    if (!word.starts_with(prefix) || digits == end ||
        std::from_chars(digits, end, index).ptr != end || index >= files_.size()) {
        why = "the archive was not handed over as an open file";
        return "";
    }
    const NativeHandle file = files_[index].Get();
    std::uint64_t size = 0;
    if (!RegularFileSize(file, size)) {
        why = "it is not a regular file";
        return "";
    }
    return OwnHandlePath(file);
}
