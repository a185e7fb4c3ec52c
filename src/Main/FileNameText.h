#pragma once

#include <string>

// The extension of a path: from its last '.' after its last '/', dot
// included; empty when there is none.
std::string ExtractFileExt(const std::string& path);
// The path without its extension, followed by text.
std::string ChangeFileExt(const std::string& path, const std::string& text);
// Upper case as the user's language has it, not only for A to Z.
std::string UpperCaseText(const std::string& text);
