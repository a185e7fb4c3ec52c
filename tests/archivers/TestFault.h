#pragma once

#include "HandedFiles.h"

#include <string>
#include <vector>

// Built into the test tree's copy of the unpack helper only, never into the
// one beside the modules: lets a test prove that a decoder which crashes,
// aborts or hangs ends as an Error report. The mode is read from the file
// "<helper>.fault" beside the helper (the module hands the helper no
// variable for it): "segv", "abort", "hang", "limits" (report the resource
// limits in force instead of working), "environment" (report the
// environment it was given), "cut-archive" (unpack a zip, but cut the
// archive to nothing as its first file begins, as another program might
// while it is read) or "windows-names" (carry out the command with the
// Windows name policy, as the Windows build does). Returns true and fills
// report and status when the mode replaces the real work, given the
// command's words.
bool RunTestFault(const std::vector<std::string>& words, const HandedFiles& handed,
                  std::string& report, int& status);
// In the mode "linger", waits eight seconds after the report before ending, as
// a helper slow to end would; the work itself is done as usual.
void LingerIfAsked();

// The name of the file beside the helper that selects the mode.
inline constexpr const char* kTestFaultSuffix = ".fault";
