#pragma once

#include <optional>
#include <string>

// The program's documentation as a file: URL: README.md beside the executable
// or in one of the two folders above it (the source tree above build/bin).
// Nothing when none is there.
std::optional<std::string> ProjectDocumentUrl(const std::string& executable);

// The executable's file name without its folder ("/opt/a/ABC.EXE" gives "ABC.EXE").
std::string ExecutableFileName(const std::string& executable);
// The executable's folder with its trailing '/'.
std::string ExecutableFolder(const std::string& executable);
// The file name without its last extension ("A.B.exe" gives "A.B").
std::string ShortcutName(const std::string& executable);
