#pragma once

#include "../UniqueFd.h"

#include <string>

// An archive opened for the helper, or why it cannot be.
struct OpenedArchive {
    UniqueFd file;
    std::string refusal; // the Error report when file is not open
};

// The archive a command names, as the open file the helper is to read. Where
// the path leads to one of this process's own descriptors
// ("/proc/<this process>/fd/<n>", how the program names the file it claimed
// and checked), that very descriptor is handed on, and nothing is looked up
// by name. Any other path is opened without following a link and without
// waiting (a pipe would block). Anything but a regular file is refused.
OpenedArchive OpenArchiveForHelper(const std::string& path);
