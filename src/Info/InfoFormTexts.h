#pragma once

#include <optional>
#include <string>

// The first line of the program's README.
inline constexpr const char kProjectReadmeTitle[] = "# autounpack";

// The program's documentation as a file: URL: README.md beside the executable
// (the build puts it there) or in an installed program's documentation folder
// (bin/../share/doc/autounpack), when its first line is the program's title.
// Nothing when there is none.
std::optional<std::string> ProjectDocumentUrl(const std::string& executable);

// The executable's file name without its folder ("/opt/a/ABC.EXE" gives "ABC.EXE").
std::string ExecutableFileName(const std::string& executable);
// The executable's folder with its trailing '/'.
std::string ExecutableFolder(const std::string& executable);
// The file name without its last extension ("A.B.exe" gives "A.B").
std::string ShortcutName(const std::string& executable);
