#pragma once

#include "Main/FailureReason.h"
#include "Main/TargetList.h"
#include "Utils/EscapedText.h"

#include <string>

// Writes "<state> <path>" as one line on standard output and flushes it, so
// that a reader sees each change as it happens; a reason, when given, follows
// the path after a tab (a path never holds one: it is escaped). tsGone is
// written "gone". False when standard output can no longer be written (the
// reader went away).
bool PrintStateLine(TargetState state, const std::string& path, const std::string& reason = {});

// The word for a state: waiting, extracting, done, failed, gone or hidden.
const char* StateWord(TargetState state);
