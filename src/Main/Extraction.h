#pragma once

#include "Main/TargetList.h"

#include <string>

class TArchieverDll;

// The adapters an extraction may use, chosen by the archive's extension.
struct ExtractionAdapters {
    TArchieverDll* zip = nullptr;
    TArchieverDll* lzh = nullptr;
    TArchieverDll* cab = nullptr;
};

// An archive modified this recently may still be being copied in.
constexpr long SettleMilliseconds = 2000;

// Unpacks one archive into a private scratch folder, places every file beside
// the archive and deletes the archive unless readOnly. Returns tsDone or
// tsFailed; output receives the archiver's report whenever an archiver ran
// (and stays empty otherwise).
TargetState ExtractArchive(const std::string& fileName, bool readOnly,
                           const ExtractionAdapters& adapters, std::string& output);
