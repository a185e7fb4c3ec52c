#pragma once

#include "ModuleCommand.h"

#include <cstdint>

// The body of every module's entry: reads the command, runs the helper for
// it and writes the report into the caller's buffer. Never throws.
// Returns 0 when the report tells of success, 1 otherwise.
int RunArchiverEntry(ArchiverModule module, const char* commandLine, char* output,
                     std::uint32_t size) noexcept;

// Makes a function visible outside the module (all else is hidden).
#ifdef _WIN32
#define ARCHIVER_EXPORT extern "C" __declspec(dllexport)
#else
#define ARCHIVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif
