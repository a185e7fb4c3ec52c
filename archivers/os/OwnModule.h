#pragma once

#include <string>

// The folder, with its separator at the end, of the module file (shared
// object or DLL) this code is linked into, whatever folder the program loaded
// it from. Empty when it cannot be found.
std::string OwnModuleFolder();

// Keeps the module loaded until the process ends, whenever the program
// releases it: a thread of the module's own is running (POSIX: the C
// library keeps it while a thread's objects of the module remain, so
// nothing is done there).
void KeepModuleLoaded();

// Whether the process is ending, its other threads already gone (Windows:
// a thread's objects are destroyed then, and no thread of the module is left
// to join; POSIX: never seen, so false).
bool ProcessIsEnding();
