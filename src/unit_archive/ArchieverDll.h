#pragma once

#include "ArchiverEntry.h"
#include "platform/ModuleLoader.h"
#include "unit_archive/CommandArguments.h"

#include <string>
#include <vector>

// Drives one archiver module: builds a command line from a template, loads the module for
// that one command, calls its entry, judges the report and releases the module again. The
// report comes back framed with the entry and module names, ready for the run log. Failures
// end as false and a report; nothing of the platform's is thrown to the caller.
class TArchieverDll {
public:
    TArchieverDll() = default;
    virtual ~TArchieverDll();
    TArchieverDll(const TArchieverDll&) = delete;
    TArchieverDll& operator=(const TArchieverDll&) = delete;

    virtual bool Pack(const std::vector<std::string>& Files, const std::string& ArchiveName,
                      std::string& Output, bool SelfExtract);
    virtual bool Extract(const std::string& ArchiveName, const std::string& DestDir,
                         std::string& Output);
    // The same for an archive in parts (a cabinet set), given in the set's
    // order, first part first: each goes to the module, which looks none up.
    virtual bool ExtractParts(const std::vector<std::string>& Parts, const std::string& DestDir,
                              std::string& Output);

    // One whole command: load, call, judge, release, frame the report.
    bool RunCommand(const std::string& CmdLine, std::string& Output);
    // Loads the module and finds its entry; on failure Output is the loader's reason.
    bool LoadDll(std::string& Output);
    void UnloadDll();

    const std::string& DllName() const { return FDllName; }
    const std::string& FuncName() const { return FFuncName; }
    const std::string& ExtractFormat() const { return FExtractFormat; }
    const std::string& PackFormat() const { return FPackFormat; }
    platform::ModuleHandle DllHandle() const { return FDllHandle; }
    ArchiverEntry FuncAddr() const { return FFuncAddr; }

protected:
    std::string FDllName = "UNKNOWN.DLL";
    std::string FFuncName = "UNKNOWN";
    std::string FExtractFormat = "UNKNOWN"; // two %s: archive, destination folder
    std::string FPackFormat = "UNKNOWN";    // three %s: archive, base folder, file arguments
    platform::ModuleHandle FDllHandle = nullptr;
    ArchiverEntry FFuncAddr = nullptr; // meaningful only while FDllHandle is set
};
