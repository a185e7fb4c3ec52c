#pragma once

#include "Main/TargetList.h"

#include <string>

// Writes "<state> <path>" as one line on standard output and flushes it, so
// that a reader sees each change as it happens. tsGone is written "gone".
// Control characters and backslashes in the path are written as C escapes
// (\n, \t, \\, \ooo), so that a file name can never make a line of its own.
void PrintStateLine(TargetState state, const std::string& path);

// The word for a state: waiting, extracting, done, failed, gone or hidden.
const char* StateWord(TargetState state);
