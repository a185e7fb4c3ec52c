#pragma once

#include <string>

// The application's title for an executable file name: the part after the
// last '/', cut at its first '.', its first character in upper case and every
// other in lower case ("autounpack" gives "Autounpack", "ABC.EXE" "Abc",
// "A.B.exe" "A").
std::string ApplicationTitleOf(const std::string& fileName);

// The title of the running executable.
std::string ApplicationTitle();
