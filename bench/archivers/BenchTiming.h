#pragma once

#include <string>

class TArchieverDll;

// Seconds one unpacking took, each into a fresh empty folder that is removed
// afterwards (outside the time measured). Negative when it failed.

// Through the program's adapter (module loaded, called and released); report
// receives the framed report.
double TimeAdapter(TArchieverDll& adapter, const std::string& archive, const std::string& folder,
                   std::string& report);
// bsdtar -xf archive -C folder, as a process of its own.
double TimeBsdtar(const std::string& archive, const std::string& folder);
