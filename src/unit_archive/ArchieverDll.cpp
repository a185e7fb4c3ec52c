/*
 * Turns file lists and paths into one command string and runs it through an archiver module. Pack
 * and ExtractParts fill the templates set by the derived classes, and both end in RunCommand,
 * which loads the module, calls its entry and unloads it again on each way out. Output carries the
 * loader's reason or the module's report, and the verdict rests on that text.
 */
#include "unit_archive/ArchieverDll.h"

#include "platform/FileAttributes.h"
#include "unit_archive/ReportText.h"
#include "unit_archive/TextTemplate.h"

#include <array>
#include <cstring>
#include <exception>

TArchieverDll::~TArchieverDll() {
    UnloadDll();
}

// Call it only with no module loaded: the handle is overwritten, and the former one could not be
// released.
bool TArchieverDll::LoadDll(std::string& Output) {
    FDllHandle = platform::LoadModule(FDllName);
    if (FDllHandle == nullptr) {
        Output = unit_archive::TrimMessageTail(platform::ModuleErrorText());
        return false;
    }
    FFuncAddr = reinterpret_cast<ArchiverEntry>(platform::ModuleEntry(FDllHandle, FFuncName));
    if (FFuncAddr == nullptr) {
        // Releasing the module may overwrite the reason, so take it first.
        std::string reason = platform::ModuleErrorText();
        UnloadDll();
        Output = unit_archive::TrimMessageTail(std::move(reason));
        return false;
    }
    return true;
}

// Clearing the handle makes a repeated call do nothing, which the destructor relies on after a
// finished command. FFuncAddr keeps its old value and must not be called afterwards.
void TArchieverDll::UnloadDll() {
    if (FDllHandle != nullptr) {
        platform::FreeModule(FDllHandle);
        FDllHandle = nullptr;
    }
}

bool TArchieverDll::RunCommand(const std::string& CmdLine, std::string& Output) {
    bool result = LoadDll(Output);
    if (result) {
        try {
            // One byte more than the size given, so the text always ends in a NUL.
            std::array<char, 1024> report{};
            // The entry's return value is not used; success is read from the report alone.
            FFuncAddr(nullptr, CmdLine.c_str(), report.data(), report.size() - 1);
            Output.assign(report.data(), strnlen(report.data(), report.size()));
            // Judged before the frame is added, so the module and entry names cannot influence the
            // verdict.
            result = !unit_archive::ReportHasError(Output);
        } catch (const std::exception& error) {
            Output = unit_archive::FillTemplate("%s, %s", {error.what(), Output});
            result = false;
        } catch (...) {
            // Not ours to absorb: let it pass, but never with the module still loaded.
            UnloadDll();
            throw;
        }
    }
    UnloadDll();
    // Reached after a failed load too, so the loader's reason gets the same frame. The new text is
    // complete before it is assigned, which lets Output be both argument and target.
    Output = unit_archive::FillTemplate("%s (in %s) OUTPUT:\r\n%s", {FFuncName, FDllName, Output});
    unit_archive::CollapseBlankLines(Output);
    return result;
}

bool TArchieverDll::Extract(const std::string& ArchiveName, const std::string& DestDir,
                            std::string& Output) {
    // Goes through the virtual ExtractParts, so a class that overrides only that one changes this
    // path as well.
    return ExtractParts({ArchiveName}, DestDir, Output);
}

bool TArchieverDll::ExtractParts(const std::vector<std::string>& Parts, const std::string& DestDir,
                                 std::string& Output) {
    std::string archiveArgs;
    for (const std::string& part : Parts) {
        // All parts share the template's first place: "a.cab" and "b.cab" become two quoted
        // arguments with a blank between them.
        archiveArgs += (archiveArgs.empty() ? "" : " ") + QuoteArg(part);
    }
    const std::string command =
        unit_archive::FillTemplate(FExtractFormat, {archiveArgs, QuoteArg(DestDir)});
    return RunCommand(command, Output);
}

bool TArchieverDll::Pack(const std::vector<std::string>& Files, const std::string& ArchiveName,
                         std::string& Output, bool /*SelfExtract*/) {
    std::vector<std::string> files = Files;
    // Taken from the full paths, before they are changed below.
    const std::string baseDir = CommonDir(files);
    // A folder is stored with everything below it.
    for (std::string& file : files) {
        if (platform::DirectoryExists(file)) {
            if (!file.ends_with('/')) {
                file += '/';
            }
            file += '*';
        }
    }
    StripPrefix(files, baseDir);
    std::string fileArgs;
    for (const std::string& file : files) {
        fileArgs += QuoteArg(file);
        fileArgs += ' ';
    }
    const std::string command = unit_archive::FillTemplate(
        FPackFormat, {QuoteArg(ArchiveName), QuoteArg(baseDir), fileArgs});
    return RunCommand(command, Output);
}
