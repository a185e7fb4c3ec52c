#pragma once

#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads a shared object. A bare file name is looked for in the executable's
// folder first, then in an installed program's module folder
// (InstalledModuleFolder), then in the system's search order. Returns nullptr on failure.
ModuleHandle LoadModule(const std::string& fileName);
// The address of an exported entry, or nullptr.
void* ModuleEntry(ModuleHandle module, const std::string& name);
void FreeModule(ModuleHandle module);
// Why the last LoadModule or ModuleEntry of this thread failed (dlerror's text).
std::string ModuleErrorText();

} // namespace platform
