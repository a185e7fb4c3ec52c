#pragma once

// The command lines the program's adapters build, taken from the adapters
// themselves: each is run against the stand-in module of the adapter tests
// (fake-archiver.so, beside the test executable), which records what it got.

#include "ModuleCommand.h"

#include <memory>
#include <string>
#include <vector>

class TArchieverDll;

// The program's adapter for a module, driving the real module.
std::unique_ptr<TArchieverDll> MakeAdapter(ArchiverModule module);

// The extract command line the adapter builds.
std::string AdapterExtractLine(ArchiverModule module, const std::string& archive,
                               const std::string& destination);

// The command lines the adapter's Pack runs, in order (a self-extracting
// LZH is packed, then converted).
std::vector<std::string> AdapterPackLines(ArchiverModule module,
                                          const std::vector<std::string>& files,
                                          const std::string& archive, bool selfExtract = false);
