#pragma once

#include <string>
#include <vector>

// Writes a new zip archive of the given files and folders, each named
// relative to base (an absolute path outside base is stored under its own
// name). A folder is stored with everything below it; "folder/*" stores the
// folder's content under "folder/". Links and special files are skipped and
// counted. The archive appears only when complete; an existing archive is
// never replaced. Returns false with an Error report.
bool PackZip(const std::string& archivePath, const std::string& base,
             const std::vector<std::string>& files, std::string& report);
