#pragma once

#include "Main/TargetList.h"

#include <string>

// Writes "<state> <path>" as one line on standard output and flushes it, so
// that a reader sees each change as it happens; a reason, when given, follows
// the path after a tab (a path never holds one: it is escaped). tsGone is
// written "gone". False when standard output can no longer be written (the
// reader went away).
bool PrintStateLine(TargetState state, const std::string& path, const std::string& reason = {});

// The word for a state: waiting, extracting, done, failed, gone or hidden.
const char* StateWord(TargetState state);

// Text from outside (a path, a report) as it may stand in a line: control
// characters and backslashes as C escapes (\n, \t, \\, \ooo), so that it can
// never make a line of its own, and bytes that are not UTF-8 as \xNN, so that
// the line is always valid UTF-8.
std::string EscapedText(const std::string& text);

// Why an attempt failed, in one line: the first line of the report that
// speaks of an error (else its first line), without its "Error:" tag,
// escaped, and cut to a length that fits a log line. Empty for an empty report.
std::string FailureReason(const std::string& report);
