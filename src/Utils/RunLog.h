#pragma once

#include <cstdint>
#include <string>

// Appends text and CR LF to the run log beside the executable, first rotating
// the log to "<log>.bak" when it has reached limit bytes. Never fails visibly.
void AppendLog(const std::string& text, std::uint32_t limit);

// The run log's path and its backup's path.
std::string RunLogPath();
std::string RunLogBackupPath();
