#pragma once

#include "../os/UniqueHandle.h"

#include <string>
#include <vector>

// The open files handed over with a command: the archive (or a cabinet set's
// parts) exactly as the caller opened and checked it. The helper reads them
// through these descriptors only and never looks an archive up by its name.
class HandedFiles {
public:
    HandedFiles() = default;
    explicit HandedFiles(std::vector<UniqueHandle> files) : files_(std::move(files)) {}

    // The path that reopens the handed file a word stands for ("fd:0"):
    // through this process's own handle (os/FileReading.h), so it leads to that very file
    // wherever it lies now and whatever took its name. Empty, with why, when
    // the word names no handed file or it is not a regular file.
    std::string PathFor(const std::string& word, std::string& why) const;

private:
    std::vector<UniqueHandle> files_;
};
