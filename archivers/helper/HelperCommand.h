#pragma once

#include "HandedFiles.h"
#include "NamePolicy.h"

#include <string>
#include <vector>

// Carries out one helper command (the words after the program name, see
// UnpackProtocol.h) on the files handed over with it and gives its report.
// Returns the exit status: 0 on success, 1 on failure. Unpacked names follow
// policy.
int RunHelperCommand(const std::vector<std::string>& words, const HandedFiles& handed,
                     std::string& report, NamePolicy policy = kHostNamePolicy);
