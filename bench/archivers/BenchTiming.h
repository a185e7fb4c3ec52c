#pragma once

#include <string>

// Seconds one unpacking took, each into a fresh empty folder that is removed
// afterwards (outside the time measured). Negative when it failed.

// Through a module's entry, loaded once by the caller; report receives the module's report.
double TimeModule(void* entry, const std::string& command, std::string& report);
// bsdtar -xf archive -C folder, as a process of its own.
double TimeBsdtar(const std::string& archive, const std::string& folder);
