#pragma once

#include <string>

enum class LzhDecoderKind {
    Libarchive, // every header reads and every method is one libarchive decodes
    Lhasa,      // anything else: liblhasa reads every method and header level
};

// Looks at every header (no data is decoded) and picks the decoder before
// anything is written: libarchive answers methods it lacks with empty files,
// so an archive must be read by one decoder from start to end.
LzhDecoderKind ChooseLzhDecoder(const std::string& archivePath);
