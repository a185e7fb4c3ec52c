/*
 * Exports Unlha, which runs the shared entry for ArchiverModule::Unlha.
 */
#include "../ArchiverEntry.h"
#include "ModuleEntry.h"

#include <type_traits>

ARCHIVER_EXPORT int ARCHIVER_CALL Unlha(void* ownerWindow, const char* commandLine, char* output,
                                        uint32_t size) {
    (void)ownerWindow;
    return RunArchiverEntry(ArchiverModule::Unlha, commandLine, output, size);
}

// Breaks the build when the signature differs from ArchiverEntry.
static_assert(std::is_same_v<decltype(&Unlha), ArchiverEntry>);
