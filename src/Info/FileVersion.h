#pragma once

#include <string>

// The section of an executable that holds its version information.
inline constexpr const char* kVersionInfoSection = ".versioninfo";

// The FileVersion string of the file's version information in the block
// 041103A4, or "" when the file, its version information or that block or key
// is missing. Never throws.
std::string GetFileVersion(const std::string& fileName);
