/*
 * Exports the cabinet module's entry point, which forwards to RunArchiverEntry; the assertion ties
 * its signature to ArchiverEntry.
 */
#include "../ArchiverEntry.h"
#include "ModuleEntry.h"

#include <type_traits>

ARCHIVER_EXPORT int ARCHIVER_CALL Cab(void* ownerWindow, const char* commandLine, char* output,
                                      uint32_t size) {
    (void)ownerWindow;
    return RunArchiverEntry(ArchiverModule::Cab, commandLine, output, size);
}

static_assert(std::is_same_v<decltype(&Cab), ArchiverEntry>);
