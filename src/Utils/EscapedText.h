#pragma once

#include <string>

// Text from outside (a path, a report) as it may stand in a line: control
// characters and backslashes as C escapes (\n, \t, \\, \ooo), so that it can
// never make a line of its own, and bytes that are not UTF-8 as \xNN, so that
// the line is always valid UTF-8.
std::string EscapedText(const std::string& text);
