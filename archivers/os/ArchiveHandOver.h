#pragma once

#include "UniqueHandle.h"

#include <string>

// An archive opened for the helper, or why it cannot be.
struct OpenedArchive {
    UniqueHandle file;
    std::string refusal; // the Error report when file is not open
};

// The archive a command names, as the open file the helper is to read. Where
// the path is a reference to one of this process's own handles
// (HandleReference.h: how the program names the file it claimed and
// checked), that very file is handed on, and nothing is looked up by name.
// Any other path is opened without following a link or reparse point and
// without waiting (a pipe would block). Anything but a regular file is refused.
OpenedArchive OpenArchiveForHelper(const std::string& path);
