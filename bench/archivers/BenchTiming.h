#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class TArchieverDll;

// Seconds one unpacking took, each into a fresh empty folder that is removed
// afterwards (outside the time measured). Negative when it failed.

// Through the program's adapter (module loaded, called and released); report
// receives the framed report.
double TimeAdapter(TArchieverDll& adapter, const std::string& archive, const std::string& folder,
                   std::string& report);
// bsdtar -xf archive -C folder, as a process of its own.
double TimeBsdtar(const std::string& archive, const std::string& folder);

// Starts words[0] with exactly those arguments and its standard output on
// /dev/null; the process id, or -1 when it could not be started.
pid_t SpawnQuietly(std::vector<std::string> words);
