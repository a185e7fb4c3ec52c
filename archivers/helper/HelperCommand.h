#pragma once

#include "HandedFiles.h"

#include <string>
#include <vector>

// Carries out one helper command (the words after the program name, see
// UnpackProtocol.h) on the files handed over with it and gives its report.
// Returns the exit status: 0 on success, 1 on failure.
int RunHelperCommand(const std::vector<std::string>& words, const HandedFiles& handed,
                     std::string& report);
