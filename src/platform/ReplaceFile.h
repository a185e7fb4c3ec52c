#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class ReadOutcome { Read, Missing, Failed };

// Reads a whole file; Missing when there is none at the path.
ReadOutcome ReadWholeFile(const std::string& path, std::string& content);

// Writes content to a new file in the same folder and renames it over path,
// so readers see either the old or the new content. An existing file's mode
// is kept; one that is read-only (no owner-write bit) or that this process
// may not write is left as it is and the call fails. On failure nothing is
// left behind and the reason is recorded.
bool ReplaceFileContent(const std::string& path, std::string_view content);

} // namespace platform
