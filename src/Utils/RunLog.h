#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Appends text and CR LF to the run log (beside the executable, or in the
// user's state folder: see RunLogPath), first rotating
// the log to "<log>.bak" when it has reached limit bytes. Never fails visibly.
void AppendLog(const std::string& text, std::uint32_t limit);

// The run log's path and its backup's path: the executable's path with its
// extension replaced by ".log" when it keeps its files beside itself, else the
// file of that name in $XDG_STATE_HOME/autounpack/.
std::string RunLogPath();
std::string RunLogPathBeside(const std::string& executable);
std::string RunLogBackupPath();

// Appends data to the log at path, making its folder when it is missing.
bool AppendToRunLog(const std::string& log, std::string_view data);
