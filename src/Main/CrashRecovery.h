#pragma once

#include <string>

// At start-up, before anything is unpacked: finishes or takes back whatever
// placement a killed run left in the watched folder, and removes the scratch
// folders that no running copy of the program holds.
void RecoverAfterCrash(const std::string& watchedFolder);
