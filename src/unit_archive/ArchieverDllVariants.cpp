/*
 * Sets the module, entry and command templates that the base class fills in and runs. The
 * templates must keep the order of the base class's arguments: archive, base folder and files for
 * packing, archive and destination for extracting. The Unlha32 adapter also overrides Pack,
 * running a second command when a self-extracting archive is wanted.
 */
#include "unit_archive/ArchieverDllVariants.h"

#include "platform/FileOperations.h"
#include "unit_archive/TextTemplate.h"

TArchieverDllCab32::TArchieverDllCab32() {
    FDllName = "cab32.dll";
    FFuncName = "Cab";
    FPackFormat = "-a -r %s %s %s";
    FExtractFormat = "-x %s %s";
}

TArchieverDll7zip32::TArchieverDll7zip32() {
    FDllName = "7-zip32.dll";
    FFuncName = "SevenZip";
    FPackFormat = "a -r %s %s %s";
    // The destination follows -o without a blank, so the folder "C:/out" arrives as -o"C:/out".
    FExtractFormat = "x -hide %s -o%s";
}

TArchieverDllUnlha32::TArchieverDllUnlha32() {
    FDllName = "UNLHA32.DLL";
    FFuncName = "Unlha";
    FPackFormat = "a -a1 -r2 -x1 -l1 -jp1 -o2 -ji0 %s %s %s";
    FExtractFormat = "e -a1 -r2 -x1 -jp1 -c0 -m1 %s %s";
}

namespace {

// The name with its extension (from the last '.' of the file name) replaced by ".tmp".
std::string TemporaryName(const std::string& archiveName) {
    const auto slash = archiveName.rfind('/');
    const auto dot = archiveName.rfind('.');
    // A dot in a folder name does not count: "/a.b/pack" becomes "/a.b/pack.tmp", while "/a/x.exe"
    // becomes "/a/x.tmp".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? archiveName.substr(0, dot) : archiveName) + ".tmp";
}

} // namespace

bool TArchieverDllUnlha32::Pack(const std::vector<std::string>& Files,
                                const std::string& ArchiveName, std::string& Output,
                                bool SelfExtract) {
    if (!SelfExtract) {
        return TArchieverDll::Pack(Files, ArchiveName, Output, SelfExtract);
    }
    // Packed under a temporary name first, then converted into the self-extracting archive.
    const std::string tmpName = TemporaryName(ArchiveName);
    if (!TArchieverDll::Pack(Files, tmpName, Output, SelfExtract)) {
        return false;
    }
    const auto slash = tmpName.rfind('/');
    // Splits the path after its last slash: "/a/x.tmp" gives "/a/" and "x.tmp". Without a slash
    // the folder part is empty and the name is the whole text.
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string command =
        unit_archive::FillTemplate("s -gw %s %s -gr%s -x1 -r2 -gx0 -gw4",
                                   {QuoteArg(tmpName), QuoteArg(tmpName.substr(0, nameStart)),
                                    QuoteArg(tmpName.substr(nameStart))});
    // This replaces the report of the packing step, so after both steps Output describes the
    // conversion only.
    if (!RunCommand(command, Output)) {
        return false;
    }
    // Deleted only after the conversion has succeeded, as the temporary archive is its input.
    platform::DeleteFile(tmpName);
    return true;
}
