#pragma once

#include <string>

// Whether the file is a zip archive that holds no entry at all: an end of
// central directory record and nothing else. libarchive's seekable reader
// does not recognise such a file as a zip archive.
bool IsEmptyZip(const std::string& path);
