#pragma once

#include "DecodeSink.h"

#include <string>
#include <string_view>
#include <vector>

// A stored entry name made into a path below the destination, as the common
// unpackers do: UTF-8 whatever the archive used, split at '/' and '\' (after
// conversion, so the second byte of a CP932 character is never taken for a
// separator), without empty and "." components (so an absolute name lands
// inside), each ".." taking away the component before it and none above the
// destination, control characters replaced by '_', and each component
// shortened to what the file system takes.
struct EntryPath {
    std::vector<std::string> components;

    std::string Display() const; // the components joined by '/'
};

EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding);

// The stored bytes as UTF-8; bytes that convert in neither encoding become '_'.
std::string NameToUtf8(std::string_view raw, NameEncoding encoding);

// A component longer than 255 bytes cut on a character boundary, with the
// mark of the whole component before its extension.
std::string ShortenComponent(const std::string& component);

// "~" and eight hex digits of a hash of text: the same text, the same mark.
std::string NameMark(std::string_view text);
// component with the mark of marked before its extension, cut on a character
// boundary so that the whole fits in 255 bytes.
std::string WithMark(const std::string& component, std::string_view marked);

bool IsValidUtf8(std::string_view text);
// Length of the valid UTF-8 sequence at text[i], 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);
