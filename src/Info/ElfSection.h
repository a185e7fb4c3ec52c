#pragma once

#include <optional>
#include <string>

// The content of the named section of a 64-bit ELF file of this machine's
// byte order; nothing when the file cannot be read, is no such file or has no
// such section.
std::optional<std::string> ReadElfSection(const std::string& fileName,
                                          const std::string& sectionName);
