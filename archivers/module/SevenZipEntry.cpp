/*
 * Exports SevenZip, which runs the shared entry for ArchiverModule::SevenZip.
 */
#include "../ArchiverEntry.h"
#include "ModuleEntry.h"

#include <type_traits>

ARCHIVER_EXPORT int ARCHIVER_CALL SevenZip(void* ownerWindow, const char* commandLine, char* output,
                                           uint32_t size) {
    (void)ownerWindow;
    return RunArchiverEntry(ArchiverModule::SevenZip, commandLine, output, size);
}

// Fails the build when the signature differs from ArchiverEntry.
static_assert(std::is_same_v<decltype(&SevenZip), ArchiverEntry>);
