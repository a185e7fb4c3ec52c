#pragma once

#include "unit_archive/ArchieverDll.h"

// One adapter per archiver module; each only names its module, entry and command templates.

class TArchieverDllCab32 : public TArchieverDll {
public:
    TArchieverDllCab32();
};

class TArchieverDll7zip32 : public TArchieverDll {
public:
    TArchieverDll7zip32();
};

// Can also turn the packed archive into a self-extracting one.
class TArchieverDllUnlha32 : public TArchieverDll {
public:
    TArchieverDllUnlha32();
    bool Pack(const std::vector<std::string>& Files, const std::string& ArchiveName,
              std::string& Output, bool SelfExtract) override;
};
