#pragma once

// Archives crafted_archives.py writes for the tests built into test_archivers
// (which name the script in AUTOUNPACK_CRAFTED_ARCHIVES).

#include "TempDir.h"

#include <string>

// Writes the archive of the script's recipe at path; false when the script fails.
inline bool WriteCraftedArchive(const std::string& recipe, const std::string& path) {
    return Shell("python3 " + ShellQuote(AUTOUNPACK_CRAFTED_ARCHIVES) + " " + recipe + " " +
                 ShellQuote(path)) == 0;
}
