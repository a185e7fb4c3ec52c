#pragma once

#include "Main/WatchSettings.h"

#include <string>

namespace platform {
struct FolderAccess;
}

inline constexpr const char* kCliProgram = "autounpack-cli";

// Writes "autounpack-cli: <text>" as one line on standard error. Paths in the
// text must already be escaped.
void PrintMessage(const std::string& text);

// The kinds selected, for people: ".zip, .lzh", or "no kind of archive".
std::string KindsText(const TWatchSettings& settings);

// Why a folder cannot be watched, naming it: "... is not a folder",
// "cannot read ...: Permission denied". Empty when it can be.
std::string FolderProblem(const std::string& folder, const platform::FolderAccess& access);

// Says once on standard error when the run log beside the program cannot be
// written: archiver reports are then lost, and only the reasons on the
// failed lines remain.
void WarnIfLogCannotBeWritten();
