#pragma once

#include "DecodeSink.h"

#include <string>
#include <string_view>
#include <vector>

// A stored entry name made into a path below the destination: UTF-8 whatever
// the archive used, split at '/' and '\' (after conversion, so the second
// byte of a CP932 character is never taken for a separator), without empty
// and "." components, control characters replaced by '_', and each component
// shortened to what the file system takes.
struct EntryPath {
    std::vector<std::string> components;
    bool escapes = false; // held a ".." component: such an entry is never written

    std::string Display() const; // the components joined by '/'
};

EntryPath MakeEntryPath(std::string_view raw, NameEncoding encoding);

// The stored bytes as UTF-8; bytes that convert in neither encoding become '_'.
std::string NameToUtf8(std::string_view raw, NameEncoding encoding);

// A component longer than 255 bytes cut on a character boundary, its extension kept.
std::string ShortenComponent(const std::string& component);

bool IsValidUtf8(std::string_view text);
